// The add-SMB-share screen over a fake host, the real registry, job queue and (in-memory) database: which
// login each kind of share asks for, what the library is created with, the password never left in the
// address or the record, a failed creation giving the form back with a notice, and the texts that stay
// English in every locale.
import 'fake-indexeddb/auto';
import { fireEvent, render, screen } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearLibraries, getLibrary, listLibraries, updateLibrary } from '$lib/db/library-registry.svelte';
import { createSmbLibrary } from '$lib/ingest/library-creation';
import { clearAllTables } from '$lib/db/whole';
import { setLocale } from '$lib/i18n/index.svelte';
import { errorList } from '$lib/platform/error-list.svelte';
import { enqueueHeldJob } from '$lib/platform/test-jobs';
import { installFakeHost, type FakeCommand, type FakeHost } from '$lib/platform/native/fake-host';
import { untilShown } from '$lib/test-waits';
import Page from './+page.svelte';

const secrets = new Map<string, string>();
let host: FakeHost;
let logged: string;

/** Shares of the fake host: "open" lets guests in, "locked" wants a login. */
function hostWith(overrides: Record<string, FakeCommand> = {}) {
	return installFakeHost({
		check_smb_connectivity: ({ share }) =>
			share === 'open'
				? { status: 'ok', code: null, access: 'anonymous' }
				: share === 'locked'
					? { status: 'ok', code: null, access: 'credentials_required' }
					: { status: 'error', code: 'share_not_found', access: null },
		register_smb_credentials: () => null,
		scan_smb_share: () => ({
			folders: [
				{ id: 'smb://nas/x/A', title: 'A', path: 'A', items: [] },
				{ id: 'smb://nas/x/B', title: 'B', path: 'B', items: [] }
			]
		}),
		'plugin:secrets|set': ({ key, value }) => void secrets.set(key as string, value as string),
		'plugin:secrets|get': ({ key }) => secrets.get(key as string) ?? null,
		'plugin:secrets|delete': () => null,
		...overrides
	});
}

beforeEach(async () => {
	host = hostWith();
	await clearLibraries();
	await clearAllTables();
	localStorage.clear();
	secrets.clear();
	errorList.clear();
	logged = '';
	for (const level of ['log', 'debug', 'info', 'warn', 'error'] as const) {
		vi.spyOn(console, level).mockImplementation((...args) => (logged += JSON.stringify(args)));
	}
});

afterEach(() => {
	setLocale('en');
	host.uninstall();
	vi.restoreAllMocks();
});

const field = (id: string) => document.getElementById(id) as HTMLInputElement;
const submitButton = () => screen.getByTestId('btn-smb-add-import') as HTMLButtonElement;
const status = () => screen.getByTestId('smb-status').textContent?.trim();
// The status shows the answer of the check that the last edit started, once its wait and the host's answer are in.
const untilStatus = (shown: string) => untilShown(() => expect(status()).toBe(shown));
// The scan's job ends after the library is created, its login handed on and its folders listed and stored.
const untilScanned = () => untilShown(() => screen.getByTestId('scan-complete'));
const registered = () =>
	host.calls.filter((call) => call.cmd === 'register_smb_credentials').map((call) => call.args);

async function typeInto(id: string, value: string) {
	await fireEvent.input(field(id), { target: { value } });
}

async function typeAddress(value: string, shown: string) {
	await typeInto('smb-address', value);
	await untilStatus(shown);
}

/** Types `typed` into the address at `at` of `start`, one character after another. */
async function typeCharacters(start: string, at: number, typed: string) {
	for (let count = 1; count <= typed.length; count++) {
		const text = start.slice(0, at) + typed.slice(0, count) + start.slice(at);
		await typeInto('smb-address', text);
		expect([field('smb-address').value, field('smb-password').value]).toEqual([text, '']);
	}
}

describe('a password typed into the address', () => {
	it.each([
		{ start: '', at: 0, typed: 'smb://ann:p@ss@nas/music', address: 'smb://ann@nas/music', password: 'p@ss' },
		{
			start: 'smb://ann@nas/music',
			at: 9,
			typed: ':secret',
			address: 'smb://ann@nas/music',
			password: 'secret'
		},
		{ start: '', at: 0, typed: 'ann:pw@nas:4445/music', address: 'ann@nas:4445/music', password: 'pw' },
		{ start: '', at: 0, typed: 'smb://ann@nas/music', address: 'smb://ann@nas/music', password: '' },
		{ start: '', at: 0, typed: '\\\\nas\\music', address: '\\\\nas\\music', password: '' }
	])(
		'stays as typed in $typed until the address is left',
		async ({ start, at, typed, address, password }) => {
			render(Page);
			if (start) await typeInto('smb-address', start);
			await typeCharacters(start, at, typed);
			await fireEvent.blur(field('smb-address'));
			expect([field('smb-address').value, field('smb-password').value]).toEqual([address, password]);
		}
	);

	it('moves out on a submit from the keyboard, the address never left', async () => {
		render(Page);
		await typeCharacters('', 0, 'smb://ann:p@ss@nas/locked');
		await untilStatus('Credentials added');
		await fireEvent.submit(field('smb-address').form as HTMLFormElement);
		await untilScanned();
		expect(field('smb-address').value).toBe('smb://ann@nas/locked');
		expect(registered()).toEqual([
			{ libraryId: expect.any(String), host: 'nas', share: 'locked', username: 'ann', password: 'p@ss' }
		]);
	});
});

describe('the add-SMB-share screen', () => {
	it('moves a password typed into the address to the password field and scans with that login', async () => {
		render(Page);
		await typeAddress('smb://ann:big%20secret@nas/locked/Jazz', 'Credentials added');
		await fireEvent.blur(field('smb-address'));
		await untilStatus('Credentials added');
		expect(field('smb-address').value).toBe('smb://ann@nas/locked/Jazz');
		expect(field('smb-password').value).toBe('big secret');
		expect(field('smb-password').type).toBe('password');
		expect(field('smb-username').value).toBe('');
		expect(field('library-name').value).toBe('locked');
		expect(submitButton().disabled).toBe(false);

		await fireEvent.click(submitButton());
		await untilScanned();
		expect(screen.getByTestId('scan-result').textContent).toBe('Found 2 folders.');
		expect(registered()).toEqual([
			{
				libraryId: expect.any(String),
				host: 'nas',
				share: 'locked',
				username: 'ann',
				password: 'big secret'
			}
		]);
		const [library] = listLibraries({ type: 'smb' });
		expect(library).toMatchObject({ host: 'nas', share: 'locked', username: 'ann', friendlyName: 'locked' });
		expect(secrets.get(`library-password:${library.libraryId}`)).toBe('big secret');
		expect(JSON.stringify(localStorage) + logged).not.toContain('big secret');
		expect(screen.queryByTestId('btn-smb-add-import')).toBeNull();
		expect(field('smb-address').disabled).toBe(true);
	});

	it('starts from a known share and updates it with the password entered again', async () => {
		const libraryId = await createSmbLibrary({ host: 'nas', share: 'locked', port: 4445, username: 'ann' });
		updateLibrary(libraryId, { friendlyName: 'Attic' });
		getLibrary(libraryId).passwordNotKept = true;
		render(Page, { data: { libraryId } });
		await untilStatus('Credentials added');
		expect([field('smb-address').value, field('smb-username').value, field('library-name').value]).toEqual([
			'smb://nas:4445/locked',
			'ann',
			'Attic'
		]);
		await typeInto('smb-password', 'again');
		await fireEvent.click(submitButton());
		await untilScanned();
		expect(listLibraries({ type: 'smb' })).toEqual([
			expect.objectContaining({ libraryId, friendlyName: 'Attic', port: 4445 })
		]);
		expect(getLibrary(libraryId)).not.toHaveProperty('passwordNotKept');
		expect(secrets.get(`library-password:${libraryId}`)).toBe('again');
		expect(registered().at(-1)).toEqual({
			libraryId,
			host: 'nas',
			share: 'locked',
			port: 4445,
			username: 'ann',
			password: 'again'
		});
	});

	it('keeps the login closed for a guest share and creates the library without one', async () => {
		render(Page);
		await typeAddress('\\\\nas\\open\\Albums', 'Connected');
		expect([field('smb-username').disabled, field('smb-password').disabled]).toEqual([true, true]);
		await typeInto('library-name', 'Den');
		await typeInto('library-name', '');
		expect(field('library-name').value).toBe('open');
		await fireEvent.click(submitButton());
		await untilScanned();
		expect(registered()).toEqual([
			{ libraryId: expect.any(String), host: 'nas', share: 'open', username: '', password: '' }
		]);
		expect(listLibraries({ type: 'smb' })[0].friendlyName).toBe('open');
	});

	it('holds the submit button until a login that is not only blanks is given', async () => {
		render(Page);
		await typeAddress('nas/locked', 'Credentials required');
		expect([field('smb-username').disabled, submitButton().disabled]).toEqual([false, true]);
		await typeInto('smb-username', '   ');
		expect([status(), submitButton().disabled]).toEqual(['Credentials required', true]);
		await typeInto('smb-username', 'ann');
		expect([status(), submitButton().disabled]).toEqual(['Credentials added', false]);
	});

	it('gives the form back with a notice when the library cannot be created', async () => {
		host.uninstall();
		host = hostWith({
			register_smb_credentials: () => {
				throw 'SMB state unavailable';
			}
		});
		render(Page);
		await typeAddress('nas/open', 'Connected');
		await fireEvent.click(submitButton());
		await expect
			.poll(() => errorList.snapshot.map((notice) => notice.message))
			.toEqual(['ADD SMB SHARE | SMB state unavailable']);
		expect([field('smb-address').disabled, submitButton().disabled]).toEqual([false, false]);
		expect(screen.queryByTestId('scan-complete')).toBeNull();
	});

	it('labels the library name and the way home in English whatever the locale', async () => {
		setLocale('it');
		render(Page);
		expect(document.querySelector('label[for=library-name]')?.textContent?.trim()).toBe('Library Name');
		await typeAddress('nas/open', 'Connected');
		await fireEvent.click(submitButton());
		await untilScanned();
		expect(screen.getByTestId('btn-go-home').textContent?.trim()).toBe('Go Home');
		expect(screen.getByTestId('btn-ingest-metadata').textContent?.trim()).toBe('Importa metadati');
	});

	it('is locked while a job of another library runs', async () => {
		const { job, finish } = enqueueHeldJob({ type: 'ingest', libraryId: 'other', label: 'Fast sync' });
		render(Page);
		await expect.poll(() => field('smb-address').disabled).toBe(true);
		expect(field('library-name').disabled).toBe(true);
		finish();
		await job.finished;
		await expect.poll(() => field('smb-address').disabled).toBe(false);
	});
});
