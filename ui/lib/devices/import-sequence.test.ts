// The import from an export link against real loopback servers, through a host stand-in that carries the page's
// HTTP service over Node's and answers the yes/no question as the test says.
import 'fake-indexeddb/auto';
import type { ServerResponse } from 'node:http';
import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { db } from '$lib/db/database';
import { addLibrary, clearLibraries, getLibrary, hasLibrary } from '$lib/db/library-registry.svelte';
import { album, track } from '$lib/db/test-rows';
import { clearAllTables } from '$lib/db/whole';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import {
	bridgedFetches,
	bridgeNativeHttp,
	nativeHttpMessages,
	serveLoopback,
	type LoopbackServer
} from '$lib/platform/native/test-http';
import { FuzzySearch } from '$lib/search/fuzzy-search';
import { ImportSequence } from './import-sequence.svelte';

type Answer = (res: ServerResponse) => void;

let server: LoopbackServer;
let answer: Answer;
let requests = 0;
let host: FakeHost;
let agree = true;
let proxyRefuses = false;
let secretsRefuse = false;
const secrets = new Map<string, string>();

const library = (libraryId: string, type: string, fields: Record<string, unknown> = {}) => ({
	libraryId,
	type,
	friendlyName: libraryId,
	...fields
});

function payload(fields: Record<string, unknown> = {}) {
	const onShare = { libraryId: 'share-1', libraryIds: ['share-1'] };
	return {
		version: 1,
		export_date: '2026-01-01T00:00:00.000Z',
		total_albums: 1,
		total_tracks: 1,
		total_artists: 0,
		artists: [],
		albums: [album('far-away', { ...onShare, title: 'Far Away' })],
		tracks: [track('far-1', 'far-away', { title: 'Lighthouse Keeper' })],
		playlists: [],
		playlistTracks: [],
		libraries: [
			library('share-1', 'smb', { host: '192.0.2.7', share: 'music', username: 'ann', password: 'pw-7' }),
			library('server-1', 'dlna', { ip: '192.0.2.8' }),
			library('desk-root', 'filesystem', { rootPath: '/' })
		],
		...fields
	};
}

const text =
	(body: string, type: string, status = 200): Answer =>
	(res) => {
		res.statusCode = status;
		res.setHeader('content-type', type);
		res.end(body);
	};
/** A head that announces a body of `length` bytes, and then nothing. */
const announcing =
	(length: number): Answer =>
	(res) => {
		res.setHeader('content-type', 'application/json');
		res.setHeader('content-length', String(length));
		res.flushHeaders();
	};
const json = (value: unknown): Answer =>
	text(typeof value === 'string' ? value : JSON.stringify(value), 'application/json');

beforeAll(async () => {
	server = await serveLoopback((_req, res) => {
		requests++;
		answer(res);
	});
	bridgeNativeHttp();
	host = installFakeHost({
		...nativeHttpMessages,
		'plugin:dialog|message': () => agree,
		register_smb_credentials: () => {
			if (proxyRefuses) throw { message: 'Proxy not running', source: 'smb', context: 'smb_proxy' };
			return null;
		},
		'plugin:secrets|set': ({ key, value }) => {
			if (secretsRefuse) throw 'Secret store locked';
			secrets.set(key as string, value as string);
			return null;
		},
		'plugin:secrets|get': ({ key }) => secrets.get(key as string) ?? null,
		'plugin:secrets|delete': ({ key }) => void secrets.delete(key as string)
	});
});

afterAll(async () => {
	host.uninstall();
	await server.close();
});

beforeEach(() => {
	requests = 0;
	agree = true;
	proxyRefuses = false;
	secretsRefuse = false;
	host.calls.length = 0;
	for (const level of ['info', 'warn', 'debug'] as const)
		vi.spyOn(console, level).mockImplementation(() => {});
});

afterEach(async () => {
	vi.restoreAllMocks();
	await clearLibraries();
	await clearAllTables();
	localStorage.clear();
	secrets.clear();
	FuzzySearch.clear();
});

const src = () => `${server.url}/download/db`;
const statuses = () => ImportSequence.stages.map((stage) => stage.status);

it('asks first, then downloads, merges the network libraries and indexes the new tracks', async () => {
	addLibrary({ libraryId: 'server-1', type: 'dlna', enabled: false, ip: '10.0.0.1', friendlyName: 'Mine' });
	await db.albums.put(album('kept-here'));
	answer = json(payload({ likes: [{ trackId: 'far-1' }] }));
	await ImportSequence.run({ src: src() });

	expect(ImportSequence.error).toBe('');
	expect(ImportSequence.isComplete).toBe(true);
	expect(ImportSequence.stages.map((stage) => [stage.name, stage.label, stage.progress])).toEqual([
		['Initializing', 'Done', 20],
		['Downloading', 'Download complete.', 40],
		['Inserting', 'Database updated.', 60],
		['Indexing', 'Done', 80],
		['Complete', 'Done', 100]
	]);
	const question = host.calls.find((call) => call.cmd === 'plugin:dialog|message')!.args;
	expect(question).toMatchObject({ title: 'Halvix', buttons: 'yes_no' });
	expect(question.message).toContain(src());

	expect((await db.albums.toArray()).map((a) => a.albumId).sort()).toEqual(['far-away', 'kept-here']);
	expect(await db.likes.count()).toBe(0);
	expect(
		FuzzySearch.search('lighthouse')
			.hits()
			.map((hit) => hit.id)
	).toEqual(['far-1']);

	// A known library only takes the peer's address; the folder library stays on the other machine.
	expect(getLibrary('server-1')).toMatchObject({ ip: '192.0.2.8', enabled: false, friendlyName: 'Mine' });
	expect(getLibrary('share-1')).toMatchObject({ type: 'smb', enabled: true, username: 'ann' });
	expect(hasLibrary('desk-root')).toBe(false);
	expect(console.warn).toHaveBeenCalledWith('SYNC | Library skipped |', {
		libraryId: 'desk-root',
		type: 'filesystem'
	});
	expect(secrets.get('library-password:share-1')).toBe('pw-7');
	expect(JSON.stringify({ ...localStorage })).not.toContain('pw-7');
	expect(console.info).toHaveBeenCalledWith('SYNC | src', src());
	expect(console.info).toHaveBeenCalledWith('SYNC | Completed.');
});

it.each([
	['no address', 'Initializing', 'Missing import URL.', ''],
	['the answer "No"', 'Initializing', 'Import cancelled: nothing was downloaded.', 'declined'],
	['an unreachable peer', 'Downloading', /./, 'http://127.0.0.1:9/download/db'],
	['an export that did not answer in time', 'Downloading', 'HTTP 503', 503],
	['a body announced as JSON that is not', 'Downloading', /JSON/, '{"albums": ['],
	[
		'an answer larger than any library export',
		'Downloading',
		'The offered library is larger than 512 MiB, more than any library export: nothing was imported.',
		'oversized'
	],
	['an HTML page', 'Inserting', 'Not a library export: the answer is not a JSON object', '<html>Hi</html>'],
	['JSON without the tables', 'Inserting', 'Not a library export: artists is not a list', { hello: 'world' }],
	['the JSON value null', 'Inserting', 'Not a library export: the answer is not a JSON object', null]
])('%s ends the import at %s', async (_case, stage, expected, input) => {
	let address = src();
	if (input === '') address = '';
	else if (input === 'declined') agree = false;
	else if (input === 'oversized') answer = announcing(600 * 1024 * 1024);
	else if (typeof input === 'string' && input.startsWith('http')) address = input;
	else if (input === 503) answer = text('Sync data timeout', 'text/plain; charset=utf-8', 503);
	else if (typeof input === 'string' && input.startsWith('<')) answer = text(input, 'text/html');
	else answer = json(input);

	await ImportSequence.run({ src: address });

	if (expected instanceof RegExp) expect(ImportSequence.error).toMatch(expected);
	else expect(ImportSequence.error).toBe(expected);
	const failed = ImportSequence.stages.findIndex((s) => s.name === stage);
	expect(ImportSequence.current).toMatchObject({ name: stage, status: 'error', label: 'Failed' });
	expect(
		statuses()
			.slice(failed + 1)
			.every((status) => status === 'pending')
	).toBe(true);
	expect(ImportSequence.isComplete).toBe(false);
	if (stage === 'Initializing') expect(requests).toBe(0);
	expect(await db.albums.count()).toBe(0);
});

it('asks the export with 5 s to connect, and lets its answer wait longer than its 10 s wait for its page', async () => {
	answer = json(payload());
	const before = bridgedFetches.length;
	await ImportSequence.run({ src: src() });
	expect(ImportSequence.isComplete).toBe(true);
	const [asked] = bridgedFetches.slice(before);
	expect(asked).toMatchObject({ url: src(), timeoutMs: 5000 });
	expect(asked.stallTimeoutMs).toBeGreaterThan(10000);
});

it('shows the download stage while the peer is still preparing its answer, and a new run starts afresh', async () => {
	let release!: () => void;
	answer = (res) => {
		release = () => json(payload())(res);
	};
	const running = ImportSequence.run({ src: src() });
	await vi.waitFor(() => expect(requests).toBe(1));
	expect(ImportSequence.current).toMatchObject({
		name: 'Downloading',
		label: 'Downloading database...',
		status: 'active',
		progress: 40
	});
	expect(statuses()).toEqual(['success', 'active', 'pending', 'pending', 'pending']);
	release();
	await running;
	expect(ImportSequence.isComplete).toBe(true);

	// The same payload again leaves the same database.
	answer = json(payload());
	await ImportSequence.run({ src: src() });
	expect(ImportSequence.isComplete).toBe(true);
	expect(await db.albums.count()).toBe(1);
});

it.each([
	['the proxy takes the login', false, true],
	['the proxy refuses it, and the import still completes', true, false]
])('hands an imported share to the SMB proxy at once: %s', async (_case, refuses, served) => {
	proxyRefuses = refuses;
	answer = json(payload());
	await ImportSequence.run({ src: src() });

	expect(ImportSequence.error).toBe('');
	expect(ImportSequence.isComplete).toBe(true);
	const registered = host.calls.filter((call) => call.cmd === 'register_smb_credentials');
	expect(registered.map((call) => call.args)).toEqual([
		{ libraryId: 'share-1', host: '192.0.2.7', share: 'music', username: 'ann', password: 'pw-7' }
	]);
	expect(getLibrary('share-1').proxyAvailable).toBe(served);
	const warnings = vi.mocked(console.warn).mock.calls;
	expect(JSON.stringify(warnings)).not.toContain('pw-7');
	if (refuses)
		expect(console.warn).toHaveBeenCalledWith(
			'SYNC | SMB proxy registration failed |',
			'SMB proxy credentials failed: share-1: Proxy not running'
		);
});

it('imports the whole export when the secret store refuses a share’s password, naming the share with its error', async () => {
	secretsRefuse = true;
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.spyOn(console, 'warn').mockImplementation(() => {});
	answer = json(payload());
	await ImportSequence.run({ src: src() });

	expect(ImportSequence.error).toBe('');
	expect(ImportSequence.isComplete).toBe(true);
	expect(ImportSequence.unkeptPasswords).toEqual([
		{ libraryId: 'share-1', name: 'share-1', error: 'Secret store locked' }
	]);
	expect((await db.albums.toArray()).map((album) => album.title)).toEqual(['Far Away']);
	expect(getLibrary('server-1')).toMatchObject({ type: 'dlna' });
	expect(getLibrary('share-1')).toMatchObject({ type: 'smb', proxyAvailable: true });
	const registered = host.calls.filter((call) => call.cmd === 'register_smb_credentials');
	expect(registered.map((call) => call.args.password)).toEqual(['pw-7']);
	expect(JSON.stringify({ ...localStorage })).not.toContain('pw-7');
});
