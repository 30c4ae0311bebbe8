// Clock and duration texts, and the freshness test.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatHms, formatMinutes, isStale, parseHms } from './time';

describe('formatHms', () => {
	it.each([
		[3725.9, '01:02:05'],
		[-4, '00:00:00'],
		[360000, '100:00:00'],
		[59, '00:00:59']
	])('%s s reads %s', (seconds, text) => expect(formatHms(seconds)).toBe(text));
});

describe('parseHms', () => {
	it.each([
		['', 0],
		[undefined, 0],
		['1:02:03', 3723],
		['2:30', 150],
		['45', 45],
		['1::5', 3605]
	])('%j is %i s', (text, seconds) => expect(parseHms(text)).toBe(seconds));
});

describe('formatMinutes', () => {
	it.each([
		[89, '1 min'],
		[90, '2 min'],
		[3540, '59 min'],
		[3570, '1 hr 0 min'],
		[7260, '2 hr 1 min']
	])('%i s reads %s', (seconds, text) => expect(formatMinutes(seconds)).toBe(text));
});

describe('isStale', () => {
	afterEach(() => vi.useRealTimers());
	const now = new Date('2025-03-01T12:00:00Z');

	it.each([
		['no date', undefined, 5, true],
		['4 min 59 s old', '2025-03-01T11:55:01Z', 5, false],
		['exactly 5 min old', '2025-03-01T11:55:00Z', 5, true],
		['a Date 11 min old against 10', new Date('2025-03-01T11:49:00Z'), 10, true],
		['in the future', '2025-03-01T13:00:00Z', 5, false]
	])('%s', (_, date, minutes, stale) => {
		vi.useFakeTimers({ now });
		expect(isStale(date, minutes)).toBe(stale);
	});
});
