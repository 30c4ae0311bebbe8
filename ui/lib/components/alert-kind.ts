// The alert classes of each notice kind, written out whole so the stylesheet build finds them.
import type { NoticeType } from '$lib/platform/error-list.svelte';

export const alertClass: Record<NoticeType, string> = {
	error: 'alert-error',
	warning: 'alert-warning',
	info: 'alert-info',
	success: 'alert-success'
};
