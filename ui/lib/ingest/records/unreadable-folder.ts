// The failure of a folder none of whose files could be read: each file's own reason stays with it, as the
// folder's one message says nothing of why.

export interface UnreadFile {
	sourceRef: string;
	message: string;
}

export class UnreadableFolderError extends Error {
	/**
	 * `partial` when only some of the folder's files were tried, as a fast read tries one: the others may
	 * still be read.
	 */
	constructor(
		sourceId: string,
		readonly files: UnreadFile[],
		readonly partial: boolean
	) {
		super(`No tracks could be read for album: ${sourceId}`);
	}
}

/** What a folder record keeps of the failure: a stored record holds plain data only. */
export function storedUnreadable({ message, files }: UnreadableFolderError): {
	message: string;
	files: UnreadFile[];
} {
	return { message, files: files.map(({ sourceRef, message }) => ({ sourceRef, message })) };
}
