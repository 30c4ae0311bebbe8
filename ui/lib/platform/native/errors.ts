// The two shapes in which native commands fail, and the text a person reads for either.

/** The structured error record that native commands reject with. */
export interface AppError {
	message: string;
	source: string;
	context: string;
}

/** What a native command rejects with: a plain text or an AppError record. */
export type NativeError = string | AppError;

export function isAppError(e: unknown): e is AppError {
	return (
		typeof e === 'object' &&
		e !== null &&
		typeof (e as AppError).message === 'string' &&
		typeof (e as AppError).source === 'string' &&
		typeof (e as AppError).context === 'string'
	);
}

/** The text of a failure, whether it is a plain string, an AppError record or a thrown Error. */
export function errorMessage(e: unknown): string {
	if (typeof e === 'string') return e;
	if (isAppError(e) || e instanceof Error) return e.message;
	return String(e);
}
