// The error record the matching screens show in their alert panel.
import type { NoticeType } from '$lib/platform/error-list.svelte';

export interface ScreenError {
	message: string;
	type: NoticeType;
	context?: string;
	onRetry?: () => unknown;
	href?: string;
}

export const albumHref = (albumId: string) => `/app/album/${encodeURIComponent(albumId)}`;

/** "<album artist> — <year>", each part empty when the album lacks it. */
export function albumSubtitle(album: { albumartist?: unknown; year?: unknown }): string {
	return `${album.albumartist ?? ''} — ${album.year ?? ''}`;
}
