// The library registry over the web view's local storage and a stand-in secret store.
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import { db } from './database';
import { album } from './test-rows';
import { clearAllTables } from './whole';
// Compiled here, while the file is collected, so that a case only evaluates the registry afresh: compiling
// its graph inside the first case took most of that case's time limit.
import './library-registry.svelte';

type Registry = typeof import('./library-registry.svelte');

let host: FakeHost;
let secrets: Map<string, string>;
let secretStoreWorks: boolean;

beforeEach(async () => {
	localStorage.clear();
	await clearAllTables();
	secrets = new Map();
	secretStoreWorks = true;
	host = installFakeHost({
		'plugin:secrets|get': ({ key }) => secrets.get(key as string) ?? null,
		'plugin:secrets|set': ({ key, value }) => {
			if (!secretStoreWorks) throw 'Secret store locked';
			secrets.set(key as string, value as string);
			return null;
		},
		'plugin:secrets|delete': ({ key }) => {
			if (!secretStoreWorks) throw 'Secret store locked';
			secrets.delete(key as string);
			return null;
		},
		forget_smb_credentials: ({ libraryId }) => {
			if (libraryId === 'lib-refused') throw 'SMB state busy';
			return null;
		}
	});
});

afterEach(() => {
	host.uninstall();
	vi.restoreAllMocks();
});

/** A fresh registry module, loaded from what local storage holds now. */
async function loadRegistry(stored: Record<string, unknown>[] = []): Promise<Registry> {
	for (const record of stored) localStorage.setItem(`library:${record.libraryId}`, JSON.stringify(record));
	vi.resetModules();
	return import('./library-registry.svelte');
}

const stored = (libraryId: string) => JSON.parse(localStorage.getItem(`library:${libraryId}`) ?? 'null');

describe('listLibraries', () => {
	it('puts enabled libraries first, each part by import time, those never imported last', async () => {
		const registry = await loadRegistry([
			{ libraryId: 'never', type: 'dlna', enabled: true },
			{ libraryId: 'disabled', type: 'dlna', enabled: false, importedAt: '2020-01-01 00:00' },
			{ libraryId: 'may', type: 'smb', enabled: true, importedAt: '2024-05-01 10:00' },
			{ libraryId: 'april', type: 'dlna', enabled: true, importedAt: '2024-04-30 23:59' }
		]);
		const ids = (list: { libraryId: string }[]) => list.map((library) => library.libraryId);
		expect(ids(registry.listLibraries())).toEqual(['april', 'may', 'never', 'disabled']);
		expect(ids(registry.listLibraries({ type: 'dlna', disabled: false }))).toEqual(['april', 'never']);
		expect(registry.enabledLibraryIds()).toEqual(['never', 'may', 'april']);
	});

	it('skips entries that are not library records', async () => {
		localStorage.setItem('library:broken', '{not json');
		localStorage.setItem('library:list', '[1, 2]');
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		const registry = await loadRegistry([{ libraryId: 'ok', type: 'dlna', enabled: true }]);
		expect(registry.libraries.map((library) => library.libraryId)).toEqual(['ok']);
	});
});

describe('addLibrary and updateLibrary', () => {
	it.each([
		[{ type: 'smb' }, 'CRITICAL | addLibrary requires a libraryId'],
		[{ libraryId: 'x' }, 'CRITICAL | addLibrary requires a type']
	])('refuses %j', async (input, message) => {
		const registry = await loadRegistry();
		expect(() => registry.addLibrary(input as never)).toThrow(message);
		expect(registry.libraries).toHaveLength(0);
	});

	it('stores a new library disabled, its password only in the secret store', async () => {
		const registry = await loadRegistry();
		vi.spyOn(console, 'info').mockImplementation(() => {});
		const { library, added } = await registry.addLibrary({
			libraryId: 'smb-1',
			type: 'smb',
			host: 'nas',
			password: 'pw'
		});
		expect(added).toBe(true);
		expect(library).toEqual({ host: 'nas', libraryId: 'smb-1', type: 'smb', enabled: false });
		expect(stored('smb-1')).toEqual(library);
		expect([...secrets.values()]).toEqual(['pw']);
	});

	it('returns an existing library unchanged whatever is given', async () => {
		const registry = await loadRegistry([{ libraryId: 'x', type: 'dlna', enabled: true }]);
		const result = await registry.addLibrary({ libraryId: 'x', type: 'smb', password: 'pw' });
		expect(result).toEqual({ library: { libraryId: 'x', type: 'dlna', enabled: true }, added: false });
		expect(await registry.getLibraryPassword('x')).toBe('');
	});

	it('merges changes, sending a password to the secret store and never to local storage', async () => {
		const registry = await loadRegistry([{ libraryId: 'smb-1', type: 'smb', enabled: false }]);
		const observed = registry.libraries[0];
		const saved = registry.updateLibrary('smb-1', { enabled: true, password: 'pw' });
		expect(registry.libraries[0]).not.toBe(observed);
		expect(stored('smb-1')).toEqual({ libraryId: 'smb-1', type: 'smb', enabled: true });
		await saved;
		expect([...secrets.values()]).toEqual(['pw']);
		expect(() => registry.updateLibrary('none', {})).toThrow('CRITICAL | Library not found | id: none url: ');
	});

	it('keeps the entry and writes nothing when a change finds the library as it was', async () => {
		const registry = await loadRegistry([
			{ libraryId: 'dlna-1', type: 'dlna', enabled: true, lanAvailable: false }
		]);
		const observed = registry.libraries[0];
		const write = vi.spyOn(Storage.prototype, 'setItem');
		await registry.updateLibrary('dlna-1', { lanAvailable: false, enabled: true });
		expect(registry.libraries[0]).toBe(observed);
		expect(write).not.toHaveBeenCalled();
		await registry.updateLibrary('dlna-1', { lanAvailable: true });
		expect(registry.libraries[0]).not.toBe(observed);
		expect(stored('dlna-1')).toMatchObject({ lanAvailable: true });
	});

	it.each([
		['works', true],
		['refuses everything', false]
	])('stores no empty password, removing an earlier one, when the secret store %s', async (_, works) => {
		const registry = await loadRegistry([{ libraryId: 'smb-1', type: 'smb', enabled: true }]);
		secrets.set('library-password:smb-1', 'old');
		secretStoreWorks = works;
		const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
		await registry.setLibraryPassword('smb-1', '');
		expect(await registry.getLibraryPassword('smb-1')).toBe('');
		expect(secrets.get('library-password:smb-1')).toBe(works ? undefined : 'old');
		expect(warn).toHaveBeenCalledTimes(works ? 0 : 1);
		expect(stored('smb-1')).not.toHaveProperty('password');
	});

	it('takes only the address of a known library from a peer and adds new ones enabled', async () => {
		const registry = await loadRegistry([
			{ libraryId: 'dlna-1', type: 'dlna', enabled: true, ip: '10.0.0.1', friendlyName: 'Old' }
		]);
		vi.spyOn(console, 'info').mockImplementation(() => {});
		await registry.upsertLibraries([
			{ libraryId: 'dlna-1', type: 'dlna', ip: '10.0.0.2', friendlyName: 'New' },
			{ libraryId: 'smb-2', type: 'smb', password: 'peer' }
		]);
		expect(registry.getLibrary('dlna-1')).toMatchObject({ ip: '10.0.0.2', friendlyName: 'Old' });
		expect(registry.getLibrary('smb-2')).toEqual({ libraryId: 'smb-2', type: 'smb', enabled: true });
		expect(secrets.get('library-password:smb-2')).toBe('peer');
	});
});

describe('a secret store that refuses the password', () => {
	const smb = { libraryId: 'smb-1', type: 'smb' } as const;
	it.each([
		['adding a library', [], (r: Registry) => r.addLibrary({ ...smb, password: 'pw' })],
		['updating one', [smb], (r: Registry) => r.updateLibrary('smb-1', { password: 'pw' })]
	])(
		'fails %s with its error, the record in and the password kept for this session',
		async (_, known, save) => {
			const registry = await loadRegistry(known);
			vi.spyOn(console, 'info').mockImplementation(() => {});
			vi.spyOn(console, 'error').mockImplementation(() => {});
			secretStoreWorks = false;
			await expect(save(registry)).rejects.toBe('Secret store locked');
			expect(registry.getLibrary('smb-1')).toMatchObject(smb);
			expect(stored('smb-1')).not.toHaveProperty('password');
			expect(await registry.getLibraryPassword('smb-1')).toBe('pw');
		}
	);

	it('takes libraries from a peer all the same, naming each whose password it could not keep', async () => {
		const registry = await loadRegistry();
		vi.spyOn(console, 'info').mockImplementation(() => {});
		vi.spyOn(console, 'error').mockImplementation(() => {});
		vi.spyOn(console, 'warn').mockImplementation(() => {});
		secretStoreWorks = false;
		const unkept = await registry.upsertLibraries([
			{ ...smb, password: 'pw' },
			{ libraryId: 'smb-open', type: 'smb', password: '' },
			{ libraryId: 'dlna-1', type: 'dlna' }
		]);
		expect(unkept).toEqual([{ libraryId: 'smb-1', error: 'Secret store locked' }]);
		expect(registry.libraries.map((library) => library.libraryId)).toEqual(['smb-1', 'smb-open', 'dlna-1']);
		expect(stored('smb-1')).not.toHaveProperty('password');
		expect(await registry.getLibraryPassword('smb-1')).toBe('pw');
	});
});

describe('a password the secret store could not keep, across a restart', () => {
	const smb = { libraryId: 'smb-1', type: 'smb', enabled: true } as const;
	beforeEach(() => {
		vi.spyOn(console, 'info').mockImplementation(() => {});
		vi.spyOn(console, 'error').mockImplementation(() => {});
		vi.spyOn(console, 'warn').mockImplementation(() => {});
	});

	it.each([
		['added with a library', [], (r: Registry) => r.addLibrary({ ...smb, password: 'pw' })],
		['set on a library', [smb], (r: Registry) => r.setLibraryPassword('smb-1', 'pw')],
		['taken from a peer', [], (r: Registry) => r.upsertLibraries([{ ...smb, password: 'pw' }])]
	])('is marked on the library when %s, until a password is kept', async (_, known, save) => {
		let registry = await loadRegistry(known);
		secretStoreWorks = false;
		await save(registry).catch(() => {});
		expect(registry.getLibrary('smb-1')).toMatchObject({ passwordNotKept: true });
		expect(await registry.getLibraryPassword('smb-1')).toBe('pw');
		registry = await loadRegistry();
		expect(registry.getLibrary('smb-1')).toMatchObject({ ...smb, passwordNotKept: true });
		expect(await registry.getLibraryPassword('smb-1')).toBe('');
		expect(JSON.stringify(localStorage)).not.toContain('pw');
		secretStoreWorks = true;
		await registry.setLibraryPassword('smb-1', 'pw2');
		expect(registry.getLibrary('smb-1')).not.toHaveProperty('passwordNotKept');
		expect(stored('smb-1')).not.toHaveProperty('passwordNotKept');
	});

	it('takes no such mark from a record handed in', async () => {
		const registry = await loadRegistry();
		await registry.addLibrary({ ...smb, passwordNotKept: true, passwordNotRemoved: true });
		expect(stored('smb-1')).toEqual(smb);
	});

	it('removes at the next start an earlier password the store kept when it was set to none', async () => {
		secrets.set('library-password:smb-1', 'old');
		let registry = await loadRegistry([smb]);
		secretStoreWorks = false;
		await registry.setLibraryPassword('smb-1', '');
		expect(await registry.getLibraryPassword('smb-1')).toBe('');
		// Still refused at the next start: the library still has none.
		registry = await loadRegistry();
		expect(await registry.getLibraryPassword('smb-1')).toBe('');
		secretStoreWorks = true;
		registry = await loadRegistry();
		expect(await registry.getLibraryPassword('smb-1')).toBe('');
		await vi.waitFor(() => expect(secrets.size).toBe(0));
		await vi.waitFor(() => expect(stored('smb-1')).toEqual(smb));
		expect(registry.getLibrary('smb-1')).toEqual(smb);
	});

	it('still removes it when a new password set after it was not kept either', async () => {
		secrets.set('library-password:smb-1', 'old');
		let registry = await loadRegistry([smb]);
		secretStoreWorks = false;
		await registry.setLibraryPassword('smb-1', '');
		await registry.setLibraryPassword('smb-1', 'new').catch(() => {});
		expect(await registry.getLibraryPassword('smb-1')).toBe('new');
		registry = await loadRegistry();
		expect(await registry.getLibraryPassword('smb-1')).toBe('');
		expect(registry.getLibrary('smb-1')).toMatchObject({ passwordNotKept: true });
		secretStoreWorks = true;
		registry = await loadRegistry();
		expect(await registry.getLibraryPassword('smb-1')).toBe('');
		await vi.waitFor(() => expect(secrets.size).toBe(0));
		// Removing the earlier one keeps the word that the last one given was lost.
		await vi.waitFor(() => expect(stored('smb-1')).toEqual({ ...smb, passwordNotKept: true }));
		expect(registry.getLibrary('smb-1')).toEqual({ ...smb, passwordNotKept: true });
	});
});

describe('passwords left in local storage', () => {
	it('moves the password to the secret store and out of local storage', async () => {
		const registry = await loadRegistry([
			{ libraryId: 'smb-1', type: 'smb', enabled: true, password: 'old' }
		]);
		expect(registry.getLibrary('smb-1')).not.toHaveProperty('password');
		expect(await registry.getLibraryPassword('smb-1')).toBe('old');
		await vi.waitFor(() => expect(stored('smb-1')).not.toHaveProperty('password'));
		expect([...secrets.values()]).toEqual(['old']);
	});

	it('leaves the entry as it was when the secret store refuses, and still answers the password', async () => {
		secretStoreWorks = false;
		const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
		const registry = await loadRegistry([
			{ libraryId: 'smb-1', type: 'smb', enabled: true, password: 'old' }
		]);
		await vi.waitFor(() => expect(consoleError).toHaveBeenCalled());
		expect(String(consoleError.mock.calls[0])).not.toContain('old');
		expect(stored('smb-1')).toHaveProperty('password', 'old');
		expect(await registry.getLibraryPassword('smb-1')).toBe('old');
		// Any later change of the entry keeps the copy, so the next start tries the move again.
		registry.updateLibrary('smb-1', { lanAvailable: true });
		expect(stored('smb-1')).toMatchObject({ lanAvailable: true, password: 'old' });
		secretStoreWorks = true;
		await loadRegistry();
		await vi.waitFor(() => expect(stored('smb-1')).not.toHaveProperty('password'));
		expect(stored('smb-1')).toMatchObject({ lanAvailable: true });
		expect([...secrets.values()]).toEqual(['old']);
	});
});

describe('unregisterLibrary and clearLibraries', () => {
	it('removes the library’s entry and password, and the proxy drops its login', async () => {
		const registry = await loadRegistry([{ libraryId: 'lib-a', type: 'smb', enabled: true }]);
		secrets.set('library-password:lib-a', 'pw');
		await registry.unregisterLibrary('lib-a');
		expect(registry.libraries).toHaveLength(0);
		expect(stored('lib-a')).toBeNull();
		expect(secrets.size).toBe(0);
		expect(host.calls.filter(({ cmd }) => cmd === 'forget_smb_credentials')).toEqual([
			{ cmd: 'forget_smb_credentials', args: { libraryId: 'lib-a' } }
		]);
	});

	it('removes the password even when the proxy refuses to drop the login; other types skip the proxy', async () => {
		vi.spyOn(console, 'error').mockImplementation(() => {});
		const registry = await loadRegistry([
			{ libraryId: 'lib-refused', type: 'smb', enabled: true },
			{ libraryId: 'lib-local', type: 'filesystem', enabled: true }
		]);
		secrets.set('library-password:lib-refused', 'pw');
		await registry.unregisterLibrary('lib-refused');
		await registry.unregisterLibrary('lib-local');
		expect(secrets.size).toBe(0);
		expect(registry.libraries).toHaveLength(0);
		expect(host.calls.filter(({ cmd }) => cmd === 'forget_smb_credentials').map(({ args }) => args)).toEqual([
			{ libraryId: 'lib-refused' }
		]);
	});

	it('clears every library but keeps the database content', async () => {
		const registry = await loadRegistry([
			{ libraryId: 'lib-a', type: 'filesystem', enabled: true },
			{ libraryId: 'lib-b', type: 'dlna', enabled: true }
		]);
		await db.albums.put(album('album-1'));
		await registry.clearLibraries();
		expect(registry.libraries).toHaveLength(0);
		expect(localStorage.length).toBe(0);
		expect(await db.albums.count()).toBe(1);
	});

	it('stamps scans and imports in local time, minutes only', async () => {
		const registry = await loadRegistry([{ libraryId: 'lib-a', type: 'filesystem', enabled: false }]);
		registry.markLibraryScanned('lib-a');
		registry.markLibraryImported('lib-a');
		expect(registry.getLibrary('lib-a')).toMatchObject({
			enabled: true,
			importedAt: expect.stringMatching(/^\d{4}-\d\d-\d\d \d\d:\d\d$/),
			lastScannedAt: expect.stringMatching(/^\d{4}-\d\d-\d\d \d\d:\d\d$/)
		});
	});
});
