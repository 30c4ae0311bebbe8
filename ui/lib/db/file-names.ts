// File names made from record ids. Ids carry MusicBrainz ids read from file tags, so a name is built
// to stay inside its folder whatever the id holds; writers and readers both name files only here.

/** Every character but letters, digits, "-" and "_" is percent-encoded: no separator, no dot, no collision. */
export function idFileName(id: string): string {
	if (!id) throw new Error('A file name needs a non-empty id');
	const bytes = new TextEncoder().encode(id);
	let name = '';
	for (const byte of bytes) {
		const ch = String.fromCharCode(byte);
		name += /[A-Za-z0-9_-]/.test(ch) ? ch : `%${byte.toString(16).toUpperCase().padStart(2, '0')}`;
	}
	return name;
}

export type CoverExtension = 'png' | 'jpg' | 'webp';

export function coverFileName(albumId: string, extension: CoverExtension): string {
	return `${idFileName(albumId)}-cover.${extension}`;
}

/** Offline copies are named by the track id alone, without an extension. */
export function trackFileName(trackId: string): string {
	return idFileName(trackId);
}

/** Refuses a stored or given name that would reach outside its folder. */
export function assertPlainFileName(name: string): string {
	if (!name || name === '.' || name === '..' || /[/\\\0]/.test(name)) {
		throw new Error(`Invalid file name: ${JSON.stringify(name)}`);
	}
	return name;
}
