// Library creation keeps one id per root, per host and share, per UDN; a same-named server under another
// UDN removes only an empty former library.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import {
	clearLibraries,
	getLibrary,
	getLibraryPassword,
	hasLibrary,
	listLibraries
} from '$lib/db/library-registry.svelte';
import { album } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import {
	createDlnaLibrary,
	createFilesystemLibrary,
	createSmbLibrary,
	type SmbLibraryInput
} from './library-creation';

let host: FakeHost;
const secrets = new Map<string, string>();
const secretStore = {
	'plugin:secrets|set': ({ key, value }: Record<string, unknown>) =>
		void secrets.set(key as string, value as string),
	'plugin:secrets|get': ({ key }: Record<string, unknown>) => secrets.get(key as string) ?? null,
	'plugin:secrets|delete': ({ key }: Record<string, unknown>) => void secrets.delete(key as string)
};
beforeEach(() => {
	vi.spyOn(console, 'info').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
	host = installFakeHost({
		register_smb_credentials: () => null,
		...secretStore
	});
});
afterEach(async () => {
	await clearLibraries();
	await clearAllTables();
	host.uninstall();
	secrets.clear();
	vi.restoreAllMocks();
});

describe('createFilesystemLibrary', () => {
	it('gives the same id for the same root and only renames the library the second time', () => {
		const first = createFilesystemLibrary({ rootPath: '/music', friendlyName: 'Music' });
		const second = createFilesystemLibrary({ rootPath: '/music', friendlyName: 'My music' });
		expect(first).toMatch(/^filesystem-[0-9a-f]{8}$/);
		expect(second).toBe(first);
		expect(getLibrary(first)).toMatchObject({
			type: 'filesystem',
			rootPath: '/music',
			friendlyName: 'My music',
			enabled: true,
			pathAvailable: true
		});
		expect(listLibraries()).toHaveLength(1);
	});

	it('refuses an empty root', () => {
		expect(() => createFilesystemLibrary({ rootPath: '' })).toThrow(
			'Cannot generate an id from an empty source.'
		);
	});
});

describe('createSmbLibrary', () => {
	it('keeps one library per host and share, updating user and port, and registers each login', async () => {
		const first = await createSmbLibrary({
			host: 'nas',
			share: 'music',
			username: 'ann',
			password: 'a',
			port: 445
		});
		const second = await createSmbLibrary({
			host: 'nas',
			share: 'music',
			username: 'bob',
			password: 'b',
			port: 4445
		});
		expect(second).toBe(first);
		expect(first).toMatch(/^smb-[0-9a-f]{8}$/);
		const record = getLibrary(first);
		expect(record).toMatchObject({
			type: 'smb',
			username: 'bob',
			port: 4445,
			enabled: true,
			proxyAvailable: true
		});
		expect(record).not.toHaveProperty('password');
		expect(secrets.get(`library-password:${first}`)).toBe('b');
		expect(await getLibraryPassword(first)).toBe('b');
		expect(host.calls.filter((c) => c.cmd === 'register_smb_credentials').map((c) => c.args)).toEqual([
			{ libraryId: first, host: 'nas', share: 'music', username: 'ann', password: 'a', port: 445 },
			{ libraryId: first, host: 'nas', share: 'music', username: 'bob', password: 'b', port: 4445 }
		]);
	});

	it('rejects with the error when the proxy refuses the login, with the library stored', async () => {
		host.uninstall();
		host = installFakeHost({ ...secretStore, register_smb_credentials: () => Promise.reject('proxy down') });
		await expect(createSmbLibrary({ host: 'nas', share: 'x', password: 'p' })).rejects.toBe('proxy down');
		expect(listLibraries({ type: 'smb' })).toHaveLength(1);
	});

	it.each([
		['a new share', []],
		['a known share entered again', [{ host: 'nas', share: 'x', username: 'ann', password: 'old' }]]
	])(
		'registers the login of %s with a password the secret store refuses, held for the session, marked not kept',
		async (_, earlier: SmbLibraryInput[]) => {
			for (const input of earlier) await createSmbLibrary(input);
			host.uninstall();
			host = installFakeHost({
				register_smb_credentials: () => null,
				...secretStore,
				'plugin:secrets|set': () => Promise.reject('store locked')
			});
			vi.spyOn(console, 'error').mockImplementation(() => {});
			const libraryId = await createSmbLibrary({ host: 'nas', share: 'x', username: 'ann', password: 'p' });
			expect(host.calls.filter((c) => c.cmd === 'register_smb_credentials').map((c) => c.args)).toEqual([
				{ libraryId, host: 'nas', share: 'x', username: 'ann', password: 'p', port: undefined }
			]);
			expect(await getLibraryPassword(libraryId)).toBe('p');
			expect(getLibrary(libraryId)).toMatchObject({ passwordNotKept: true });
		}
	);
});

describe('createDlnaLibrary', () => {
	const device = (UDN: string, friendlyName: string) => ({
		UDN,
		friendlyName,
		deviceType: 'urn:schemas-upnp-org:device:MediaServer:1',
		location: `http://10.0.0.2:8200/rootDesc.xml?${UDN}`,
		icons: [],
		services: {}
	});

	it('takes the UDN as id; again it only refreshes the address and name', async () => {
		const id = await createDlnaLibrary({
			device: device('uuid:1', 'Shelf'),
			ip: '10.0.0.2',
			friendlyName: 'Shelf'
		});
		await createDlnaLibrary({ device: device('uuid:1', 'Other'), ip: '10.0.0.9', friendlyName: 'Shelf 2' });
		expect(id).toBe('uuid:1');
		expect(getLibrary(id)).toMatchObject({
			type: 'dlna',
			ip: '10.0.0.9',
			friendlyName: 'Shelf 2',
			href: 'http://10.0.0.2:8200/rootDesc.xml?uuid:1',
			deviceType: 'urn:schemas-upnp-org:device:MediaServer:1',
			enabled: true
		});
	});

	it('removes an empty former library of the same name, and keeps one that holds albums', async () => {
		await createDlnaLibrary({ device: device('uuid:empty', 'Shelf'), friendlyName: 'Shelf' });
		await createDlnaLibrary({ device: device('uuid:full', 'Shelf'), friendlyName: 'Shelf' });
		expect(hasLibrary('uuid:empty')).toBe(false);

		await db.albums.put(album('a1', { libraryId: 'uuid:full', libraryIds: ['uuid:full'] }));
		await createDlnaLibrary({ device: device('uuid:new', 'Shelf'), friendlyName: 'Shelf' });
		expect(
			listLibraries({ type: 'dlna' })
				.map((l) => l.libraryId)
				.sort()
		).toEqual(['uuid:full', 'uuid:new']);
		expect(await db.albums.get('a1')).toBeDefined();
		expect(console.warn).toHaveBeenCalledWith('CLEANUP DUPLICATE DLNA | Kept, it holds albums |', {
			friendlyName: 'Shelf',
			currentLibraryId: 'uuid:new',
			duplicateLibraryId: 'uuid:full'
		});
	});

	it('leaves libraries of other names, and compares nothing without a name', async () => {
		await createDlnaLibrary({ device: device('uuid:a', ''), friendlyName: '' });
		await createDlnaLibrary({ device: device('uuid:b', ''), friendlyName: '' });
		await createDlnaLibrary({ device: device('uuid:c', 'Other'), friendlyName: 'Other' });
		expect(listLibraries({ type: 'dlna' })).toHaveLength(3);
	});
});
