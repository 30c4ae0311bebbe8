// What a track file is, from its name: the extension and the MIME type handed to the tag reader.

export const AUDIO_MIME_TYPES: Readonly<Record<string, string>> = Object.freeze({
	mp3: 'audio/mpeg',
	flac: 'audio/flac',
	ogg: 'audio/ogg',
	opus: 'audio/opus',
	m4a: 'audio/mp4',
	wav: 'audio/wav',
	aac: 'audio/aac',
	wma: 'audio/x-ms-wma'
});

/** The lower-case extension of the file name, without the dot; a leading dot alone makes none. */
export function fileExtension(path: string | null | undefined): string {
	if (!path) return '';
	const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
	const dot = name.lastIndexOf('.');
	return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

/** The type of an audio file by its name; none for a name of no known kind. */
export function audioTypeOf(path: string): string | undefined {
	const extension = fileExtension(path);
	return Object.hasOwn(AUDIO_MIME_TYPES, extension) ? AUDIO_MIME_TYPES[extension] : undefined;
}

export function mimeTypeForPath(path: string): string {
	const type = audioTypeOf(path);
	if (!type) throw new Error(`Unknown audio extension: .${fileExtension(path)}`);
	return type;
}

/** WAV files carry no tags worth reading; they get a placeholder record instead. */
export function isWavItem(item: { sourceRef: string }): boolean {
	return fileExtension(item.sourceRef) === 'wav';
}
