// Argument guards and value normalisers shared by the page's services.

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

/** Whatever was thrown, as an Error that analytics and the error list can take. */
export function toError(value: unknown): Error {
	if (value instanceof Error) return value;
	return new Error(typeof value === 'string' ? value : String(value));
}
