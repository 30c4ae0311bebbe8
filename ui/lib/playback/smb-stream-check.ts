// Before a track from an SMB share starts, the streaming proxy must serve it; a proxy that does not is
// restarted once, since it loses its logins whenever the host's address changes.
import { fetch } from '$lib/platform/native/http';
import { restartSmbProxy } from '$lib/smb/proxy';
import type { ClientTrack } from './player-client';

export function isSmbHref(href: string | undefined): boolean {
	return href?.includes('/smb/') ?? false;
}

async function probe(track: ClientTrack): Promise<void> {
	const response = await fetch(track.href!, { headers: { Range: 'bytes=0-0' } });
	if (response.status !== 200 && response.status !== 206)
		throw new Error(`SMB playback stream is not available: ${track.trackId} http ${response.status}`);
}

export async function checkSmbStream(
	tracks: ClientTrack[],
	{ play, currentIndex }: { play: boolean; currentIndex: number }
): Promise<void> {
	if (!play || tracks.length === 0) return;
	const current = tracks[currentIndex];
	if (current === undefined) throw new Error(`Inconsistent index: ${currentIndex}`);
	if (!isSmbHref(current.href)) return;
	try {
		await probe(current);
	} catch (error) {
		console.warn('PLAYER COMMANDS | SMB stream probe failed, restarting the proxy |', error);
		await restartSmbProxy({ stop: true });
		await probe(current);
	}
}
