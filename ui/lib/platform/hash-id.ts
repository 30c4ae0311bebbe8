// Deterministic short ids of texts: libraries, renderers and records without an outside id.

export function hashId(source: string | null | undefined, prefix = 'item'): string {
	if (!source) throw new Error('Cannot generate an id from an empty source.');
	// Code points, not UTF-16 units: a character outside the BMP counts once. A plain loop rather than the
	// collection flow's fold: an ingest hashes a few texts per track, and the fold's per-item steps cost
	// thirty times the hash itself.
	let value = 0;
	for (const ch of source) value = ((value << 5) - value + ch.codePointAt(0)!) | 0;
	return `${prefix}-${Math.abs(value).toString(16).padStart(8, '0')}`;
}
