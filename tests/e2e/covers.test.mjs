// Album covers in the real engine: the download into the covers folder and the cover view, against a
// loopback stand-in of the Cover Art Archive that answers in the archive's own format.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { startApp, waitFor, localDataDir } from './lib/harness.mjs';

const fixture = (name) => readFileSync(new URL(`../fixtures/coverart/${name}`, import.meta.url));

const ids = {
	png: '5b8f0c2e-7d41-4a6b-9e3c-0f2d6a7b1c84',
	smallOnly: 'c1e9a3d7-2b6f-4e80-8d15-7a4c9f03e2b6',
	webp: '0d3b6f29-91a4-4c7e-a2f5-6e8d1b4c7a90',
	untyped: '7f2c9e14-3a5d-4b86-9c01-d4e7a2b9f35c',
	slow: 'e4a1c8b2-5f3d-4e97-8b6a-1c2d3e4f5a6b',
	noThumbnail: '9a07d4e1-6c3b-4f2a-b8d9-e5f1027c4a3d',
	imageGone: '2c5e8a1f-4b7d-4f03-96e2-8d1a3c5b7e90',
	htmlImage: '6b9d2f4a-8c1e-4a35-b7d6-3e5f7a9c1b24',
	unknown: '3f6a9c2e-1d4b-4e87-a5c3-9b2d4f6e8a10'
};

// What the stand-in answers for each release: its images answer and the image behind its thumbnails.
const releases = {
	[ids.png]: { answer: 'release-images.json', image: 'cover.png', type: 'image/png; charset=binary' },
	[ids.smallOnly]: {
		answer: 'release-small-only.json',
		image: 'cover.jpg',
		type: 'application/octet-stream'
	},
	[ids.webp]: { answer: 'release-images.json', image: 'cover.webp', type: 'image/webp' },
	[ids.untyped]: { answer: 'release-images.json', image: 'cover.jpg' },
	[ids.slow]: { answer: 'release-images.json', image: 'cover.png', type: 'image/png', gated: true },
	[ids.noThumbnail]: { answer: 'release-without-thumbnails.json' },
	[ids.imageGone]: { answer: 'release-images.json' },
	[ids.htmlImage]: { answer: 'release-images.json', html: true }
};

const requests = [];
// The gated image answer waits until the test has seen the download under way.
let openGate;
const gate = new Promise((resolve) => (openGate = resolve));

const archive = createServer(async (req, res) => {
	requests.push({ url: req.url, headers: req.headers });
	const [, kind, mbid, file] = req.url.split('/');
	const release = kind === 'release' ? releases[mbid] : undefined;
	if (!release) {
		res.writeHead(404, { 'content-type': 'text/plain' });
		return res.end('Not Found');
	}
	if (!file) {
		// The recorded answer names its own release on the archive's host; it is re-pointed at this one.
		const text = fixture(release.answer)
			.toString('utf8')
			.replace(/http:\/\/coverartarchive\.org\/release\/[0-9a-f-]{36}/g, `${base}/release/${mbid}`);
		res.writeHead(200, { 'content-type': 'application/json' });
		return res.end(text);
	}
	if (release.html) {
		res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
		return res.end('<html><body>Service unavailable</body></html>');
	}
	if (!release.image) {
		res.writeHead(404, { 'content-type': 'text/plain' });
		return res.end('Not Found');
	}
	if (release.gated) await gate;
	res.writeHead(200, release.type ? { 'content-type': release.type } : {});
	res.end(fixture(release.image));
});
const port = await new Promise((resolve) =>
	archive.listen(0, '127.0.0.1', () => resolve(archive.address().port))
);
const base = `http://127.0.0.1:${port}`;

const app = await startApp();
after(async () => {
	openGate();
	await app.stop();
	archive.close();
});

await app.waitForHooks();
// The service addresses are read when the page loads.
await app.reload(
	`localStorage.setItem('service-settings', JSON.stringify({ coverArtArchive: arguments[0] }))`,
	base
);

const coversDir = join(localDataDir(app.profile), 'covers');
const album = (albumId, mbid) => ({
	albumId,
	title: `Title of ${albumId}`,
	...(mbid === undefined ? {} : { musicbrainz_albumid: mbid })
});
const requestsFor = (mbid) => requests.filter((r) => r.url.includes(mbid));

function download(record) {
	return app.run(
		`try {
			const result = await window.__halvixTest.downloadAlbumCover(args[0]);
			return { ok: true, covers: result.covers, albumId: result.albumId };
		 } catch (e) {
			return { ok: false, name: e.name, message: e.message, albumId: e.albumId };
		 }`,
		record
	);
}

const coverRecord = (albumId) =>
	app.run(`return (await window.__halvixTest.db.covers.get(args[0])) ?? null;`, albumId);

test('a cover is stored under the album id with the extension of its content type', async () => {
	const cases = [
		[ids.png, 'plain-album', 'cover.png', 'plain-album-cover.png', '-250.jpg'],
		[ids.smallOnly, 'small-only', 'cover.jpg', 'small-only-cover.jpg', '-small.jpg'],
		[ids.webp, 'web/p album', 'cover.webp', 'web%2Fp%20album-cover.webp', '-250.jpg'],
		[ids.untyped, 'untyped', 'cover.jpg', 'untyped-cover.jpg', '-250.jpg']
	];
	for (const [mbid, albumId, image, file, thumbnail] of cases) {
		const result = await download(album(albumId, mbid));
		assert.deepEqual(result, { ok: true, covers: [file], albumId }, albumId);
		assert.deepEqual(readFileSync(join(coversDir, file)), fixture(image), albumId);
		const record = await coverRecord(albumId);
		assert.equal(record.status, 'available', albumId);
		assert.deepEqual(record.paths, [file], albumId);

		const [lookup, fetched] = requestsFor(mbid);
		assert.equal(lookup.url, `/release/${mbid}`);
		assert.equal(lookup.headers['user-agent'], 'Halvix/0.9 ( halvix@example.org )');
		assert.equal(lookup.headers.accept, 'application/json');
		assert.ok(fetched.url.endsWith(thumbnail), `${albumId}: ${fetched.url}`);
		assert.equal(fetched.headers['user-agent'], 'Halvix/0.9 ( halvix@example.org )');
	}
});

test('a failed download names its cause and records nothing', async () => {
	const cases = [
		[ids.unknown, 'CoverNotFoundError', 'Cover not found for Title of gone-release'],
		[ids.imageGone, 'CoverNotFoundError', 'Cover not found for Title of gone-image'],
		[ids.noThumbnail, 'Error', 'Missing thumbnail in MB response.'],
		[ids.htmlImage, 'Error', 'Not an image: text/html; charset=utf-8']
	];
	const albumIds = ['gone-release', 'gone-image', 'no-thumbnail', 'html-image'];
	for (const [index, [mbid, name, message]] of cases.entries()) {
		const albumId = albumIds[index];
		const result = await download(album(albumId, mbid));
		assert.equal(result.ok, false, albumId);
		assert.equal(result.name, name, albumId);
		assert.equal(result.message, message, albumId);
		if (name === 'CoverNotFoundError') assert.equal(result.albumId, albumId);
		assert.equal(await coverRecord(albumId), null, albumId);
	}
	assert.ok(!existsSync(join(coversDir, 'html-image-cover.jpg')));
});

test('without a usable release id nothing is asked of the archive', async () => {
	const before = requests.length;
	assert.deepEqual(await download(album('no-mbid')), { ok: true, covers: [], albumId: 'no-mbid' });
	const steered = await download(album('steered', '../../admin?x='));
	assert.equal(steered.ok, false);
	assert.equal(steered.message, 'Invalid MusicBrainz release id: "../../admin?x="');
	assert.equal(requests.length, before);
	assert.equal(await coverRecord('no-mbid'), null);
});

// The cover view, mounted alone into the page; `override` forces the online state either way.
async function show(key, record, override = 'online') {
	await app.run(
		`const { mount, AlbumCover, ConnectivityState } = window.__halvixTest;
		 ConnectivityState.override = args[2];
		 const target = document.createElement('div');
		 target.id = args[0];
		 target.style.width = target.style.height = '250px';
		 document.body.append(target);
		 (window.__shownCovers ??= {})[args[0]] = mount(AlbumCover, { target, props: { album: args[1] } });`,
		key,
		record,
		override
	);
}

async function hide(key) {
	await app.run(
		`await window.__halvixTest.unmount(window.__shownCovers[args[0]]);
		 document.getElementById(args[0]).remove();`,
		key
	);
}

// The image the view settles on, once it is decoded and faded in.
function shownImage(key) {
	return waitFor(
		() =>
			app.session.execute(
				`const img = document.querySelector('#' + arguments[0] + ' img');
				 if (!img || !img.complete || img.naturalWidth === 0 || img.classList.contains('opacity-0')) return null;
				 const box = img.parentElement;
				 return { alt: img.alt, src: img.getAttribute('src'), width: img.naturalWidth,
					 waiting: box.classList.contains('skeleton'), overlay: box.textContent.includes('Downloading...') };`,
				key
			),
		{ what: `the image of ${key}` }
	);
}

const placeholder = {
	alt: 'Missing',
	src: '/default-album-cover-250.png',
	width: 250,
	waiting: false,
	overlay: false
};

test('the cover view downloads a cover on first sight and shows it', async () => {
	await show('view-new', album('view-new', ids.png));
	const image = await shownImage('view-new');
	assert.equal(image.alt, 'Album Cover');
	assert.match(image.src, /^blob:/);
	assert.equal(image.width, 8);
	assert.deepEqual((await coverRecord('view-new')).paths, ['view-new-cover.png']);
	await hide('view-new');
});

test('the cover view shows the spinner overlay while the download runs', async () => {
	await show('view-slow', album('view-slow', ids.slow));
	await waitFor(
		() =>
			app.session.execute(
				`const box = document.querySelector('#view-slow > div');
				 return box.classList.contains('skeleton') && box.textContent.includes('Downloading...');`
			),
		{ what: 'the downloading overlay' }
	);
	openGate();
	assert.equal((await shownImage('view-slow')).alt, 'Album Cover');
	await hide('view-slow');
});

test('a failed download marks the cover missing, logs the failure and shows the placeholder', async () => {
	const cases = [
		['view-gone', ids.unknown, true],
		['view-no-mbid', undefined, false]
	];
	for (const [key, mbid, logged] of cases) {
		await show(key, album(key, mbid));
		assert.deepEqual(await shownImage(key), placeholder, key);
		assert.equal((await coverRecord(key)).status, 'missing', key);
		const line = `DOWNLOAD COVER | FAILURE | {"title":"Title of ${key}"`;
		if (logged) await waitFor(() => app.log().includes(line), { what: `the failure line of ${key}` });
		else assert.ok(!app.log().includes(line), key);
		await hide(key);
	}

	// Missing stays missing: showing the album again asks nothing of the archive.
	const before = requests.length;
	await show('view-gone', album('view-gone', ids.unknown));
	assert.deepEqual(await shownImage('view-gone'), placeholder);
	assert.equal(requests.length, before);
	await hide('view-gone');
});

test('offline the view shows the placeholder and records nothing; online later it downloads', async () => {
	await show('view-offline', album('view-offline', ids.webp), 'offline');
	assert.deepEqual(await shownImage('view-offline'), placeholder);
	assert.equal(await coverRecord('view-offline'), null);
	await hide('view-offline');

	await show('view-offline', album('view-offline', ids.webp), 'online');
	assert.equal((await shownImage('view-offline')).alt, 'Album Cover');
	assert.deepEqual((await coverRecord('view-offline')).paths, ['view-offline-cover.webp']);
	await hide('view-offline');
});

test('a stored cover whose file is gone is fetched again', async () => {
	await app.run(
		`await window.__halvixTest.db.covers.put({ albumId: 'view-lost', paths: ['view-lost-cover.jpg'],
			status: 'available', coverCheckedAt: '', updatedAt: '' });`
	);
	const before = requestsFor(ids.png).length;
	await show('view-lost', album('view-lost', ids.png));
	assert.equal((await shownImage('view-lost')).alt, 'Album Cover');
	assert.equal(requestsFor(ids.png).length, before + 2);
	assert.deepEqual((await coverRecord('view-lost')).paths, ['view-lost-cover.png']);
	assert.deepEqual(readFileSync(join(coversDir, 'view-lost-cover.png')), fixture('cover.png'));
	await hide('view-lost');
});
