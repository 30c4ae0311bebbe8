// Argument guards and value normalisers shared by the page's services.
import { errorMessage } from '$lib/platform/native/errors';

export function assertNonEmptyString(value: unknown, name: string): string {
	if (typeof value !== 'string' || value.trim() === '') {
		throw new Error(`Assertion failed: ${name} must be a non-empty string`);
	}
	return value;
}

export function requireValue<T>(value: T, name: string): T {
	if (!value) throw new Error(`${name} is required`);
	return value;
}

export function asArray<T>(value: T | T[]): T[] {
	return Array.isArray(value) ? value : [value];
}

export function asSet<T>(value: T | T[]): Set<T> {
	return new Set(asArray(value));
}

/**
 * Whatever was thrown, as an Error that analytics and the error list can take. Native commands reject with an
 * error record, whose text is its message (as text it would only read "[object Object]").
 */
export function toError(value: unknown): Error {
	if (value instanceof Error) return value;
	return new Error(errorMessage(value));
}
