// The cover file's extension, read from the image answer's content type.
import { expect, it } from 'vitest';
import { coverExtension } from './image-type';

it.each([
	['image/png', 'png'],
	['image/png; charset=binary', 'png'],
	['IMAGE/PNG', 'png'],
	['image/jpeg', 'jpg'],
	['image/jpg', 'jpg'],
	['image/webp', 'webp'],
	['application/octet-stream', 'jpg'],
	['image/gif', 'jpg'],
	[undefined, 'jpg']
])('%s is stored with the extension %s', (contentType, extension) => {
	expect(coverExtension(contentType)).toBe(extension);
});
