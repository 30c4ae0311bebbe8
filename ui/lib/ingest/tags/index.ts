// Tag reading as the rest of the page uses it, with the pieces a measurement puts together itself.
export { readTrackTags, readTracksTags, type TagSourceItem, type TrackTags } from './read-track-tags';
export { openFileSource, FILE_BLOCK_SIZE } from './file-source';
export { openRangeReader, openRangeSource } from './http-source';
export { RangeReader, type ByteSource } from './range-reader';
export { fileExtension, isWavItem, mimeTypeForPath } from './file-types';
