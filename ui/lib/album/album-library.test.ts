// Whether the album screen lets an album play: the can-play rule over its resolution state, its library's
// availability as the registry records it, the page's online state and the album's offline copy.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addLibrary, clearLibraries } from '$lib/db/library-registry.svelte';
import { ConnectivityState } from '$lib/platform/connectivity.svelte';
import { errorList } from '$lib/platform/error-list.svelte';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import {
	canPlayAlbum,
	isAlbumLibraryAvailable,
	libraryName,
	reportUnregisteredLibrary
} from './album-library';

let host: FakeHost;
beforeEach(() => {
	host = installFakeHost({ 'plugin:secrets|delete': () => null });
	vi.spyOn(console, 'info').mockImplementation(() => {});
	addLibrary({ libraryId: 'dlna-up', type: 'dlna', enabled: true, lanAvailable: true, friendlyName: 'Den' });
	addLibrary({ libraryId: 'dlna-vpn', type: 'dlna', enabled: true, tailscaleAvailable: true });
	addLibrary({ libraryId: 'dlna-down', type: 'dlna', enabled: true, lanAvailable: false });
	addLibrary({ libraryId: 'folder-up', type: 'filesystem', enabled: true, pathAvailable: true });
	addLibrary({ libraryId: 'folder-gone', type: 'filesystem', enabled: true, pathAvailable: false });
});
afterEach(async () => {
	await clearLibraries();
	host.uninstall();
	ConnectivityState.override = undefined;
	errorList.clear();
	vi.restoreAllMocks();
});

describe('the library availability the album screen reads', () => {
	it.each([
		['a DLNA server answering on the LAN', 'dlna-up', false, true],
		['a DLNA server answering on the VPN', 'dlna-vpn', false, true],
		['a DLNA server not answering', 'dlna-down', false, false],
		['a DLNA server while the page is offline', 'dlna-up', true, false],
		['a present folder', 'folder-up', false, true],
		['a present folder while the page is offline', 'folder-up', true, true],
		['a removed folder', 'folder-gone', false, false],
		['a library the registry does not hold', 'unknown', false, false],
		['an album without a library', '', false, false]
	])('%s', (_, libraryId, globalOffline, available) => {
		ConnectivityState.override = globalOffline ? 'offline' : 'online';
		expect(isAlbumLibraryAvailable(libraryId)).toBe(available);
	});
});

describe('can play', () => {
	it.each([
		[undefined, true, false, true],
		[undefined, false, true, true],
		[undefined, true, true, true],
		[undefined, false, false, false],
		['manual-resolution-needed', true, false, false],
		['manual-resolution-needed', true, true, false],
		['manual-resolution-needed', false, true, false]
	] as const)(
		'resolution %s, library available %s, offline copy %s: %s',
		(resolutionStatus, libraryAvailable, offline, expected) => {
			expect(canPlayAlbum({ resolutionStatus, libraryAvailable, offline })).toBe(expected);
		}
	);
});

describe('an unregistered library', () => {
	it('is reported once, in the registry error text', () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		reportUnregisteredLibrary('ghost');
		expect(errorList.list).toHaveLength(1);
		expect(errorList.list[0]).toMatchObject({ type: 'error' });
		expect(errorList.list[0].message).toMatch(/^CRITICAL \| Library not found \| id: ghost /);
	});

	it('is named by its id, a registered one by its name', () => {
		expect(libraryName('ghost')).toBe('ghost');
		expect(libraryName('dlna-up')).toBe('Den');
		expect(libraryName('folder-up')).toBe('folder-up');
	});
});
