// Tagged audio files for the tests' libraries, written with ffmpeg.
import { execFileSync } from 'node:child_process';

export function ffmpeg(...args) {
	execFileSync('ffmpeg', ['-nostdin', '-hide_banner', '-loglevel', 'error', '-y', ...args]);
}

/** ffmpeg's arguments that write each tag of `tags` (name: value) into the output file. */
export const metadataArgs = (tags) =>
	Object.entries(tags).flatMap(([name, value]) => ['-metadata', `${name}=${value}`]);
