// Small text conversions: codec labels, pretty JSON, copyable texts, Base64 of bytes and host names of
// addresses.

const codecRows: [keywords: string[], label: string][] = [
	[['mpeg', 'layer 3'], 'MP3'],
	[['flac'], 'FLAC'],
	[['alac'], 'ALAC'],
	[['aac'], 'AAC']
];

export function codecLabel(codec?: string | null): string {
	if (!codec) return '';
	const lower = codec.toLowerCase();
	const row = codecRows.find(([keywords]) => keywords.every((k) => lower.includes(k)));
	return row ? row[1] : codec.toUpperCase();
}

export function stringify(value: unknown): string {
	if (value === null || value === undefined) throw new Error('stringify: value cannot be null or undefined');
	if (typeof value !== 'object') {
		throw new TypeError(`stringify: value must be an object or array, got ${typeof value}`);
	}
	return JSON.stringify(value, null, 2);
}

/**
 * What a copy button puts on the clipboard for a stored error: a text as it is, anything else as JSON. An
 * Error's name and message are not enumerable, so as plain JSON it would read "{}".
 */
export function copyableText(value: unknown): string {
	if (typeof value === 'string') return value;
	if (value === null || value === undefined) return '';
	if (value instanceof Error) return stringify({ ...value, name: value.name, message: value.message });
	return typeof value === 'object' ? stringify(value) : String(value);
}

// Slices keep String.fromCharCode's argument list well under the engine's limit.
const base64Slice = 8192;

export function bytesToBase64(bytes: Uint8Array): string {
	const parts: string[] = [];
	for (let i = 0; i < bytes.length; i += base64Slice) {
		parts.push(String.fromCharCode(...bytes.subarray(i, i + base64Slice)));
	}
	return btoa(parts.join(''));
}

export function hostnameOf(url: string): string {
	return new URL(url).hostname;
}
