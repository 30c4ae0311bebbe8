// The text of each failure shape.
import { describe, expect, it } from 'vitest';
import { errorMessage, isAppError } from './errors';

describe('errorMessage', () => {
	it.each([
		['a plain string', 'Access denied', 'Access denied'],
		['an AppError record', { message: 'Read failed', source: 'fs', context: '/a' }, 'Read failed'],
		['an Error', new Error('Broken'), 'Broken'],
		['anything else', 404, '404']
	])('gives the text of %s', (_, error, text) => {
		expect(errorMessage(error)).toBe(text);
	});

	it('tells an AppError record from other objects', () => {
		expect(isAppError({ message: 'm', source: 's', context: 'c' })).toBe(true);
		expect(isAppError({ message: 'm' })).toBe(false);
		expect(isAppError(null)).toBe(false);
	});
});
