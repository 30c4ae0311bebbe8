// The user's marks on one album or track as live values: liked, and in the listen-later playlist.
import { createLiveQuery, type LiveQueryState } from '$lib/db/live-query.svelte';
import { isLiked, type LikeTarget } from '$lib/db/likes';
import { isInListenLater } from '$lib/db/playlists';

/** Must be called where an effect may be created; follows the target and the likes table. */
export function liveLiked(target: () => LikeTarget): LiveQueryState<boolean> {
	return createLiveQuery(
		() => isLiked(target()),
		() => {
			const { itemId, type } = target();
			return [itemId, type];
		}
	);
}

/** Must be called where an effect may be created; follows the track and the playlist's entries. */
export function liveInListenLater(trackId: () => string): LiveQueryState<boolean> {
	return createLiveQuery(
		() => isInListenLater(trackId()),
		() => trackId()
	);
}
