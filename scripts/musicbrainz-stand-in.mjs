// A loopback stand-in of the MusicBrainz web service, the Cover Art Archive and the archive's image host,
// answering in their own formats from the recorded answers in tests/fixtures/musicbrainz. Tests point the
// page's service settings at it and read back every request it received, with the time it arrived.
import { readdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

// Plain paths: a test environment may replace the global URL with one the file functions do not accept.
const fixtures = join(dirname(fileURLToPath(import.meta.url)), '..', 'tests', 'fixtures');

/** @param {string} folder */
function readCatalog(folder) {
	const dir = join(fixtures, 'musicbrainz', folder);
	/** @type {Map<string, any>} */
	const entries = new Map();
	for (const name of readdirSync(dir)) {
		entries.set(name.replace(/\.json$/, ''), JSON.parse(readFileSync(join(dir, name), 'utf8')));
	}
	return entries;
}

const coverImage = readFileSync(join(fixtures, 'coverart', 'cover.jpg'));

/**
 * @typedef {{ service: 'musicbrainz' | 'coverart' | 'image', path: string,
 *   query: Record<string, string>, headers: import('node:http').IncomingHttpHeaders, at: number }} StandInRequest
 */

/** The phrase of one field of a search query, with its escapes undone. */
function searchedValue(/** @type {string} */ query, /** @type {string} */ field) {
	const match = new RegExp(`(?:^|\\s)${field}:"((?:[^"\\\\]|\\\\.)*)"`).exec(query);
	return match?.[1].replace(/\\(.)/g, '$1');
}

/** A release group as a search lists it: the lookup's record with a score and short release entries. */
function searchEntry(/** @type {any} */ group) {
	const { releases = [], genres: _genres, ...rest } = group;
	return {
		...rest,
		score: 100,
		releases: releases.map((/** @type {any} */ r) => ({ id: r.id, title: r.title, status: r.status }))
	};
}

function listen(/** @type {import('node:http').RequestListener} */ handler) {
	const server = createServer(handler);
	return new Promise((resolve) =>
		server.listen(0, '127.0.0.1', () => {
			const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
			resolve({ server, url: `http://127.0.0.1:${port}` });
		})
	);
}

/**
 * Starts the three servers.
 * @returns {Promise<{ musicbrainzApi: string, coverArtArchive: string, requests: StandInRequest[],
 *   throttle: (times: number, retryAfter?: string) => void,
 *   fail: (times: number, status?: number) => void,
 *   trickle: (times: number, pieces: number, gapMs: number) => void, setReachable: (reachable: boolean) => Promise<void>,
 *   close: () => Promise<void> }>}
 */
export async function startMusicBrainzStandIn() {
	const releaseGroups = readCatalog('release-groups');
	const releases = readCatalog('releases');
	/** @type {StandInRequest[]} */
	const requests = [];
	/** @type {string[]} */
	const throttled = [];
	/** @type {number[]} */
	const failing = [];

	/** @param {StandInRequest['service']} service @param {import('node:http').IncomingMessage} req */
	function record(service, req) {
		const url = new URL(req.url ?? '/', 'http://stand-in');
		const entry = {
			service,
			path: url.pathname,
			query: Object.fromEntries(url.searchParams),
			headers: req.headers,
			at: Date.now()
		};
		requests.push(entry);
		return entry;
	}

	/** @type {{ pieces: number, gapMs: number }[]} */
	const trickling = [];

	/**
	 * @param {import('node:http').ServerResponse} res @param {number} status @param {unknown} body
	 * @param {{ pieces: number, gapMs: number }} [slow] sends the body in pieces, as a slow link does
	 */
	function json(res, status, body, slow) {
		res.writeHead(status, { 'content-type': 'application/json; charset=utf-8' });
		const text = Buffer.from(JSON.stringify(body));
		if (!slow) return res.end(text);
		const size = Math.ceil(text.length / slow.pieces);
		let sent = 0;
		const next = () => {
			if (res.destroyed) return;
			res.write(text.subarray(sent, sent + size));
			sent += size;
			if (sent < text.length) setTimeout(next, slow.gapMs);
			else res.end();
		};
		next();
	}

	const images = /** @type {{ server: import('node:http').Server, url: string }} */ (
		await listen((req, res) => {
			record('image', req);
			res.writeHead(200, { 'content-type': 'image/jpeg' });
			res.end(coverImage);
		})
	);

	const musicbrainz = /** @type {{ server: import('node:http').Server, url: string }} */ (
		await listen((req, res) => {
			const { path, query } = record('musicbrainz', req);
			const failure = failing.shift();
			if (failure)
				return json(res, failure, {
					error: 'Invalid query',
					help: 'For usage, please see the documentation.'
				});
			if (throttled.length > 0) {
				const retryAfter = throttled.shift();
				res.writeHead(503, {
					'content-type': 'text/plain',
					...(retryAfter ? { 'retry-after': retryAfter } : {})
				});
				return res.end('Your requests are exceeding the allowable rate limit.');
			}
			const [, ws, version, entity, id] = path.split('/');
			if (ws !== 'ws' || version !== '2') return json(res, 404, { error: 'Not Found' });
			if (entity === 'release-group' && id === undefined) {
				const album = searchedValue(query.query ?? '', 'releasegroup')?.toLowerCase();
				const artist = searchedValue(query.query ?? '', 'artist')?.toLowerCase();
				const tag = searchedValue(query.query ?? '', 'tag')?.toLowerCase();
				const excluded = searchedValue(query.query ?? '', 'NOT artistname')?.toLowerCase();
				const years = /firstreleasedate:\[(\d+) TO (\d+)\]/
					.exec(query.query ?? '')
					?.slice(1)
					.map(Number);
				const credits = (/** @type {any} */ group) =>
					group['artist-credit'].map((/** @type {any} */ c) => c.name.toLowerCase());
				const found = [...releaseGroups.values()].filter(
					(group) =>
						(album === undefined || group.title.toLowerCase() === album) &&
						(artist === undefined || credits(group).includes(artist)) &&
						(tag === undefined || (group.tags ?? []).some((/** @type {any} */ t) => t.name === tag)) &&
						(excluded === undefined || !credits(group).includes(excluded)) &&
						(years === undefined ||
							(Number(group['first-release-date']?.slice(0, 4)) >= years[0] &&
								Number(group['first-release-date']?.slice(0, 4)) <= years[1]))
				);
				return json(res, 200, {
					created: '2026-03-02T10:14:07.000Z',
					count: found.length,
					offset: Number(query.offset ?? 0),
					'release-groups': found.map(searchEntry)
				});
			}
			const catalog =
				entity === 'release-group' ? releaseGroups : entity === 'release' ? releases : undefined;
			const entry = catalog?.get(id);
			if (!entry)
				return json(res, 404, { error: `Not Found`, help: 'For usage, please see the documentation.' });
			return json(res, 200, entry, trickling.shift());
		})
	);

	// Thumbnails are named on the archive's host, which sends them on to the image host, as the archive does.
	const coverart = /** @type {{ server: import('node:http').Server, url: string }} */ (
		await listen((req, res) => {
			const { path } = record('coverart', req);
			const [, kind, mbid, file] = path.split('/');
			const release = kind === 'release' ? releases.get(mbid) : undefined;
			if (!release?.['cover-art-archive']?.front) {
				res.writeHead(404, { 'content-type': 'text/plain' });
				return res.end('Not Found');
			}
			if (file) {
				res.writeHead(307, { location: `${images.url}/download/mbid-${mbid}/${file}` });
				return res.end();
			}
			const image = `${coverart.url}/release/${mbid}/1001`;
			return json(res, 200, {
				images: [
					{
						approved: true,
						front: true,
						back: false,
						types: ['Front'],
						id: 1001,
						image: `${image}.jpg`,
						thumbnails: { 250: `${image}-250.jpg`, 500: `${image}-500.jpg`, small: `${image}-250.jpg` }
					}
				],
				release: `https://musicbrainz.org/release/${mbid}`
			});
		})
	);

	return {
		musicbrainzApi: `${musicbrainz.url}/ws/2`,
		coverArtArchive: coverart.url,
		requests,
		/** The next `times` MusicBrainz requests are answered 503, with the Retry-After given (none: none). */
		throttle(times, retryAfter) {
			for (let i = 0; i < times; i++) throttled.push(retryAfter ?? '');
		},
		/** The next `times` MusicBrainz lookups are answered in `pieces` pieces, `gapMs` apart, as over a slow link. */
		trickle(times, pieces, gapMs) {
			for (let i = 0; i < times; i++) trickling.push({ pieces, gapMs });
		},
		/** The next `times` MusicBrainz requests are answered with `status` and the service's error body. */
		fail(times, status = 400) {
			for (let i = 0; i < times; i++) failing.push(status);
		},
		/**
		 * Unreachable, the MusicBrainz service refuses every connection, as a host that is down does; reachable
		 * again, it answers on its former address.
		 */
		async setReachable(reachable) {
			const { server, url } = musicbrainz;
			if (reachable === server.listening) return;
			if (reachable) {
				const port = Number(new URL(url).port);
				await new Promise((resolve) => server.listen(port, '127.0.0.1', () => resolve(undefined)));
				return;
			}
			server.closeAllConnections();
			await new Promise((resolve) => server.close(resolve));
		},
		async close() {
			for (const { server } of [musicbrainz, coverart, images]) {
				server.closeAllConnections();
				await new Promise((resolve) => server.close(resolve));
			}
		}
	};
}
