// Source ids: the three-part form, and the exact refusal texts callers show for the bad forms.
import { describe, expect, it } from 'vitest';
import { makeSourceId, parseSourceId } from './source-id';

describe('makeSourceId', () => {
	it('joins type, library and native id and parses back to them', () => {
		const parts = {
			sourceType: 'filesystem',
			libraryId: 'filesystem-0a1b2c3d',
			nativeId: '/music/A B'
		} as const;
		const sourceId = makeSourceId(parts);
		expect(sourceId).toBe('filesystem::filesystem-0a1b2c3d::/music/A B');
		expect(parseSourceId(sourceId)).toEqual(parts);
	});

	it.each([
		[
			{ sourceType: undefined, libraryId: 'l', nativeId: 'n' },
			'sourceType must be a non-empty string, got undefined'
		],
		[{ sourceType: 'dlna', libraryId: 7, nativeId: 'n' }, 'libraryId must be a non-empty string, got number'],
		[{ sourceType: 'dlna', libraryId: 'l', nativeId: '' }, 'nativeId must be a non-empty string, got string'],
		[
			{ sourceType: 'ftp', libraryId: 'l', nativeId: 'n' },
			'invalid sourceType "ftp", must be one of: dlna, smb, filesystem'
		],
		[{ sourceType: 'smb', libraryId: 'l', nativeId: 'a::b' }, 'nativeId must not contain "::": a::b']
	])('refuses %o', (parts, message) => {
		expect(() => makeSourceId(parts)).toThrow(new Error(message));
	});
});

describe('parseSourceId', () => {
	it.each([
		['dlna::uuid:1::64$0', 'ok'],
		['dlna::uuid:1', 'sourceId must be 3 parts separated by "::", got 2'],
		['dlna', 'sourceId must be 3 parts separated by "::", got 1'],
		['dlna::a::b::c', 'sourceId must be 3 parts separated by "::", got 4'],
		['nfs::a::b', 'invalid sourceType "nfs", must be one of: dlna, smb, filesystem']
	])('%s: %s', (sourceId, outcome) => {
		if (outcome === 'ok') expect(parseSourceId(sourceId).nativeId).toBe('64$0');
		else expect(() => parseSourceId(sourceId)).toThrow(new Error(outcome));
	});

	it('fails with a type error for a value that is not text', () => {
		expect(() => parseSourceId(42)).toThrow(new TypeError('sourceId must be a string, got number'));
	});
});
