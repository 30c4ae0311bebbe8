// Failures the user should see without losing the screen: a capped, reactive list shown as toasts.
import { nanoid } from 'nanoid';

export type NoticeType = 'error' | 'warning' | 'info' | 'success';

export interface ErrorNotice {
	id: string;
	message: string;
	type: NoticeType;
	context?: string;
	onRetry?: () => unknown;
	href?: string;
	detail?: string;
	copyable: boolean;
	timestamp: number;
}

export interface NoticeRequest extends Partial<Omit<ErrorNotice, 'id' | 'message' | 'timestamp'>> {
	message: string;
	/** Milliseconds until the entry dismisses itself; 0 keeps it until dismissed. */
	timeout?: number;
}

export function createErrorList({ maxItems = 20 }: { maxItems?: number } = {}) {
	const list: ErrorNotice[] = $state([]);

	const errors = {
		push({ message, type = 'warning', timeout = 0, copyable = false, ...optional }: NoticeRequest): string {
			const id = nanoid();
			list.push({ ...optional, id, message, type, copyable, timestamp: Date.now() });
			if (list.length > maxItems) list.splice(0, list.length - maxItems);
			if (timeout > 0) setTimeout(() => errors.dismiss(id), timeout);
			return id;
		},
		dismiss(id: string): void {
			const at = list.findIndex((notice) => notice.id === id);
			if (at >= 0) list.splice(at, 1);
		},
		clear(): void {
			list.length = 0;
		},
		get list(): ErrorNotice[] {
			return list;
		},
		get snapshot(): ErrorNotice[] {
			return $state.snapshot(list) as ErrorNotice[];
		},
		get hasErrors(): boolean {
			return list.length > 0;
		}
	};
	return errors;
}

export type ErrorList = ReturnType<typeof createErrorList>;

/** The page's one global list, shown by the app shell. */
export const errorList = createErrorList();
