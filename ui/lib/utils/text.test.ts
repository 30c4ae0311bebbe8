// Codec labels, pretty JSON, Base64 and host names.
import { describe, expect, it } from 'vitest';
import { bytesToBase64, codecLabel, copyableText, hostnameOf, stringify } from './text';

describe('codecLabel', () => {
	it.each([
		['MPEG 1 Layer 3', 'MP3'],
		['MPEG-4/AAC', 'AAC'],
		['FLAC', 'FLAC'],
		['Apple ALAC', 'ALAC'],
		['opus', 'OPUS'],
		['', ''],
		[undefined, '']
	])('%j is %j', (codec, label) => expect(codecLabel(codec)).toBe(label));
});

describe('stringify', () => {
	it('indents records and lists by two blanks', () => {
		expect(stringify({ a: [1] })).toBe('{\n  "a": [\n    1\n  ]\n}');
	});

	it.each([
		[null, 'stringify: value cannot be null or undefined'],
		[undefined, 'stringify: value cannot be null or undefined'],
		['x', 'stringify: value must be an object or array, got string'],
		[3, 'stringify: value must be an object or array, got number'],
		[() => 1, 'stringify: value must be an object or array, got function']
	])('refuses %j', (value, message) => expect(() => stringify(value)).toThrow(message));
});

describe('copyableText', () => {
	it.each([
		['SMB connect failed: refused', 'SMB connect failed: refused'],
		[{ message: 'Bad tag' }, '{\n  "message": "Bad tag"\n}'],
		[new TypeError('No tracks'), '{\n  "name": "TypeError",\n  "message": "No tracks"\n}'],
		[undefined, ''],
		[404, '404']
	])('copies %j as its text', (value, text) => expect(copyableText(value)).toBe(text));
});

describe('bytesToBase64', () => {
	it('encodes "abc" as YWJj', () => {
		expect(bytesToBase64(new TextEncoder().encode('abc'))).toBe('YWJj');
	});

	it('encodes more than one slice as one piece', () => {
		const bytes = Uint8Array.from({ length: 20000 }, (_, i) => (i * 7) % 256);
		expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
	});
});

describe('hostnameOf', () => {
	it('gives the host name', () =>
		expect(hostnameOf('https://musicbrainz.org:443/ws/2')).toBe('musicbrainz.org'));
	it('fails on an ill-formed address', () => expect(() => hostnameOf('not a url')).toThrow(TypeError));
});
