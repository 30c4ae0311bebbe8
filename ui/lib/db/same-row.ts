// Whether two rows would be stored alike: plain data compared all the way down. Anything else (a date, a
// map, a typed array, an object of a class) counts as different, which costs at worst a put more.
const primitives = new Set(['string', 'number', 'boolean', 'bigint', 'undefined']);

function isPlainObject(value: object): boolean {
	const prototype = Object.getPrototypeOf(value);
	return prototype === Object.prototype || prototype === null;
}

export function sameRow(a: unknown, b: unknown): boolean {
	if (a === null || typeof a !== 'object') return (a === null || primitives.has(typeof a)) && Object.is(a, b);
	if (b === null || typeof b !== 'object') return false;
	if (Array.isArray(a)) {
		if (!Array.isArray(b) || a.length !== b.length) return false;
		for (let i = 0; i < a.length; i++) if (!(i in a) || !(i in b) || !sameRow(a[i], b[i])) return false;
		return true;
	}
	if (Array.isArray(b) || !isPlainObject(a) || !isPlainObject(b)) return false;
	const fields = Object.keys(a);
	if (fields.length !== Object.keys(b).length) return false;
	const left = a as Record<string, unknown>;
	const right = b as Record<string, unknown>;
	return fields.every((field) => Object.hasOwn(right, field) && sameRow(left[field], right[field]));
}
