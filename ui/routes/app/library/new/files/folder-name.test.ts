// The name a folder library gets by itself: the folder's own name, whichever separator the path uses.
import { expect, it } from 'vitest';
import { folderLibraryName } from './folder-name';

it.each([
	['/home/u/Music/', 'Music'],
	['/srv/media/Jazz Vinyl', 'Jazz Vinyl'],
	['D:\\Audio\\Live\\', 'Live'],
	['/', 'Local Library'],
	['', 'Local Library']
])('%j is named %j', (path, name) => expect(folderLibraryName(path)).toBe(name));
