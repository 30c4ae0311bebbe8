// Album covers: the Cover Art Archive download and what the cover view shows.
export { CoverNotFoundError, downloadAlbumCover, type AlbumWithCovers } from './download';
export { loadCover } from './load-cover';
