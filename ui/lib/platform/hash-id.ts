// Deterministic short ids of texts: libraries, renderers and records without an outside id.
import { foldSync } from './flow';

export function hashId(source: string | null | undefined, prefix = 'item'): string {
	if (!source) throw new Error('Cannot generate an id from an empty source.');
	// Code points, not UTF-16 units: a character outside the BMP counts once.
	const { value } = foldSync([...source], (h, ch) => ((h << 5) - h + ch.codePointAt(0)!) | 0, 0);
	return `${prefix}-${Math.abs(value).toString(16).padStart(8, '0')}`;
}
