// Tag reading as the rest of the page uses it, with the pieces a measurement puts together itself.
export {
	openShareFile,
	parseShareFile,
	readTrackTags,
	readTracksTags,
	type TagSourceItem,
	type TrackTags
} from './read-track-tags';
export { openFileSource, openFileHeads, fetchFileBytes } from './file-source';
export { parseFileHead } from './parse-head';
export { FILE_BLOCK_SIZE } from './block-source';
export { holdTagParsers, parsingWorkers } from './tag-parser-pool';
export { openRangeReader, openRangeSource } from './http-source';
export { RangeReader, type ByteSource } from './range-reader';
export { fileExtension, isWavItem, mimeTypeForPath } from './file-types';
export { parseWithLength } from './stream-length';
