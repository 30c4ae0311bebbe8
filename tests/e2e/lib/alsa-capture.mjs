// The default sound device of an app under test as a file: with no sound card, ALSA's file PCM over its
// null device keeps every sample the player writes, so a test can check what was played.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';

/** Writes the device's configuration into `folder`; `env` points an app at it, `capture` is the file. */
export function fileCaptureDevice(folder) {
	const capture = join(folder, 'capture.raw');
	const config = join(folder, 'capture.conf');
	writeFileSync(config, `pcm.!default { type file; slave.pcm "null"; file "${capture}"; format "raw" }\n`);
	return { capture, env: { ALSA_CONFIG_PATH: `/usr/share/alsa/alsa.conf:${config}` } };
}
