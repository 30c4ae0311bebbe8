// The lyrics panel over a real (in-memory) database and a loopback stand-in of the lyrics service: stored
// lyrics as plain text, a lookup that stores and shows its answer, the service's "none found", and an answer
// that comes after the track changed.
import 'fake-indexeddb/auto';
import { cleanup, fireEvent, render, screen } from '@testing-library/svelte';
import { afterAll, afterEach, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { getLyrics, saveLyrics } from '$lib/db/lyrics';
import { clearAllTables } from '$lib/db/whole';
import { installFakeHost, type FakeHost } from '$lib/platform/native/fake-host';
import {
	bridgeNativeHttp,
	nativeHttpMessages,
	serveLoopback,
	type LoopbackServer
} from '$lib/platform/native/test-http';
import { services } from '$lib/platform/settings';
import { createFakePlayer } from '$lib/playback/test-native-player';
import LyricsPanel from './LyricsPanel.svelte';

let lrclib: LoopbackServer;
let asked: string[];
/** While set, the next lookup waits for `release`. */
let holdNext: boolean;
let release: (() => void) | undefined;

beforeAll(async () => {
	lrclib = await serveLoopback(async (req, res) => {
		const query = new URL(req.url!, 'http://x').searchParams;
		const title = query.get('track_name')!;
		asked.push(`${req.url}`);
		if (holdNext) {
			holdNext = false;
			await new Promise<void>((resume) => (release = resume));
		}
		res.setHeader('content-type', 'application/json');
		if (title === 'Silence') {
			res.statusCode = 404;
			res.end(
				JSON.stringify({ code: 404, name: 'TrackNotFound', message: 'Failed to find specified track' })
			);
			return;
		}
		res.end(
			JSON.stringify({
				id: 1,
				trackName: title,
				plainLyrics: `Words of ${title}\nline two`,
				syncedLyrics: null
			})
		);
	});
	bridgeNativeHttp();
	services.lrclib = lrclib.url;
});
afterAll(() => lrclib.close());

let host: FakeHost;
beforeEach(async () => {
	// jsdom has no Web Animations; the panel's slide runs on the engine's own.
	Element.prototype.animate = vi.fn(() => {
		const animation = { finished: Promise.resolve(), cancel() {}, onfinish: null as null | (() => void) };
		queueMicrotask(() => animation.onfinish?.());
		return animation as unknown as Animation;
	});
	await clearAllTables();
	asked = [];
	holdNext = false;
	release = undefined;
	host = installFakeHost({ ...createFakePlayer().commands, ...nativeHttpMessages });
});
afterEach(() => {
	cleanup();
	delete (Element.prototype as Partial<Element>).animate;
	host.uninstall();
});

const track = (trackId: string, title: string) => ({ trackId, title, artist: 'The Band', onClose: () => {} });
const until = async (condition: () => unknown) => {
	for (let i = 0; i < 200 && !(await condition()); i++) await new Promise((r) => setTimeout(r, 10));
	expect(await condition()).toBeTruthy();
};

it('shows stored lyrics as text, markup included', async () => {
	await saveLyrics({ trackId: 't1', content: '<b>bold</b> words' });
	render(LyricsPanel, track('t1', 'One'));
	await until(() => screen.queryByTestId('lyrics-content'));
	expect(screen.getByTestId('lyrics-content').textContent).toBe('<b>bold</b> words');
	expect(screen.getByTestId('lyrics-content').querySelector('b')).toBeNull();
});

it('fetches by artist and title, stores the plain lyrics and shows them', async () => {
	render(LyricsPanel, track('t1', 'One & Two'));
	await until(() => screen.queryByTestId('btn-fetch-lyrics'));
	await fireEvent.click(screen.getByTestId('btn-fetch-lyrics'));
	await until(() => screen.queryByTestId('lyrics-content'));
	expect(screen.getByTestId('lyrics-content').textContent).toBe('Words of One & Two\nline two');
	expect(asked).toEqual(['/api/get?artist_name=The+Band&track_name=One+%26+Two']);
	expect(await getLyrics('t1')).toMatchObject({ content: 'Words of One & Two\nline two', language: 'en' });
});

it('shows the service’s "none found" under the button and stores nothing', async () => {
	render(LyricsPanel, track('t1', 'Silence'));
	await until(() => screen.queryByTestId('btn-fetch-lyrics'));
	await fireEvent.click(screen.getByTestId('btn-fetch-lyrics'));
	await until(() => screen.queryByTestId('lyrics-error'));
	expect(screen.getByTestId('lyrics-error').textContent).toBe('No lyrics found for "The Band - Silence"');
	expect(await getLyrics('t1')).toBeUndefined();
});

it('stores a late answer for its own track and keeps showing the track that plays now', async () => {
	holdNext = true;
	const panel = render(LyricsPanel, track('t1', 'One'));
	await until(() => screen.queryByTestId('btn-fetch-lyrics'));
	await fireEvent.click(screen.getByTestId('btn-fetch-lyrics'));
	await until(() => release);
	await panel.rerender(track('t2', 'Two'));
	release!();
	await until(async () => (await getLyrics('t1')) !== undefined);
	await until(() => screen.queryByTestId('lyrics-empty-state'));
	expect(screen.getByTestId('lyrics-title').textContent).toBe('Two');
	expect(screen.queryByTestId('lyrics-content')).toBeNull();
});
