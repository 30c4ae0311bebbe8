// The cover file's type and extension, read from the image answer's content type.
import { expect, it } from 'vitest';
import { coverImageType } from './image-type';

it.each([
	['image/png', 'image/png', 'png'],
	['image/png; charset=binary', 'image/png', 'png'],
	['IMAGE/PNG', 'image/png', 'png'],
	['image/jpeg', 'image/jpeg', 'jpg'],
	['image/jpg', 'image/jpeg', 'jpg'],
	['image/webp', 'image/webp', 'webp'],
	['application/octet-stream', 'image/jpeg', 'jpg'],
	['image/gif', 'image/jpeg', 'jpg'],
	[undefined, 'image/jpeg', 'jpg']
])('%s is stored as %s with the extension %s', (contentType, mime, extension) => {
	expect(coverImageType(contentType)).toEqual({ mime, extension });
});
