// The libraries the app loads on first use, unloadable: stand-ins that are no libraries shadow the
// decoder's and the SMB client's sonames. A play and an SMB scan then fail with messages that name the
// library, and the app answers on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startApp } from './lib/harness.mjs';
import { ffmpeg } from './lib/media-files.mjs';

const folder = mkdtempSync(join(tmpdir(), 'halvix-unloadable-'));
const song = join(folder, 'tone.flac');
ffmpeg(...['-f', 'lavfi', '-i', 'sine=f=440:d=1', '-c:a', 'flac'], song);

/** The soname the system's loader knows for the library whose names start with `stem`. */
function soname(stem) {
	const line = execFileSync('ldconfig', ['-p'], { encoding: 'utf8' })
		.split('\n')
		.map((entry) => entry.trim().split(' ')[0])
		.find((name) => new RegExp(`^${stem}\\.so\\.\\d+$`).test(name));
	assert.ok(line, `no soname for ${stem}`);
	return line;
}

const decoder = soname('libavformat');
const smbClient = soname('libsmbclient');
for (const name of [decoder, smbClient]) writeFileSync(join(folder, name), '');

let app;
before(async () => {
	app = await startApp({ env: { LD_LIBRARY_PATH: folder } });
	await app.waitForHooks();
});
after(async () => {
	await app.stop();
	rmSync(folder, { recursive: true, force: true });
});

test('a play fails with a decode error that names the decoder library, and the player answers on', async () => {
	const load = await app.invoke('load', { path: song, id: 'tone' });
	assert.equal(load.ok, false);
	assert.match(
		JSON.stringify(load.error),
		new RegExp(`Decode error: FFmpeg could not be loaded: .*${decoder}`)
	);
	assert.equal((await app.invoke('get_playlist')).ok, true);
});

test('an SMB scan fails with a message that names the SMB client library', async () => {
	const scan = await app.invoke('scan_smb_share', {
		libraryId: 'unloadable',
		host: '127.0.0.1',
		port: 1,
		share: 'music',
		username: 'user',
		password: 'secret'
	});
	assert.equal(scan.ok, false);
	assert.match(
		JSON.stringify(scan.error),
		new RegExp(`The SMB client library could not be loaded: .*${smbClient}`)
	);
	assert.equal((await app.invoke('get_playlist')).ok, true);
});
