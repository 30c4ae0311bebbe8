// The identity of one album folder of one library: "<sourceType>::<libraryId>::<nativeId>", where the
// nativeId is the source's own id of the folder (a path, a share folder id, a ContentDirectory object id).
export const SOURCE_TYPES = ['dlna', 'smb', 'filesystem'] as const;
export type SourceType = (typeof SOURCE_TYPES)[number];

const SEPARATOR = '::';

export interface SourceIdParts {
	sourceType: SourceType;
	libraryId: string;
	nativeId: string;
}

function isSourceType(value: string): value is SourceType {
	return (SOURCE_TYPES as readonly string[]).includes(value);
}

function invalidSourceType(value: string): Error {
	return new Error(`invalid sourceType "${value}", must be one of: ${SOURCE_TYPES.join(', ')}`);
}

function requireText(value: unknown, name: string): string {
	if (typeof value !== 'string' || value === '') {
		throw new Error(`${name} must be a non-empty string, got ${typeof value}`);
	}
	return value;
}

export function makeSourceId({
	sourceType,
	libraryId,
	nativeId
}: {
	sourceType: unknown;
	libraryId: unknown;
	nativeId: unknown;
}): string {
	const type = requireText(sourceType, 'sourceType');
	const library = requireText(libraryId, 'libraryId');
	const native = requireText(nativeId, 'nativeId');
	if (!isSourceType(type)) throw invalidSourceType(type);
	if (native.includes(SEPARATOR)) throw new Error(`nativeId must not contain "::": ${native}`);
	return [type, library, native].join(SEPARATOR);
}

export function parseSourceId(sourceId: unknown): SourceIdParts {
	if (typeof sourceId !== 'string') {
		throw new TypeError(`sourceId must be a string, got ${typeof sourceId}`);
	}
	const parts = sourceId.split(SEPARATOR);
	if (parts.length !== 3) {
		throw new Error(`sourceId must be 3 parts separated by "::", got ${parts.length}`);
	}
	const [sourceType, libraryId, nativeId] = parts;
	if (!isSourceType(sourceType)) throw invalidSourceType(sourceType);
	return { sourceType, libraryId, nativeId };
}
