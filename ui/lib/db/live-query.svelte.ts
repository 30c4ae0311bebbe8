// Database queries as reactive values that follow every change of the tables they read.
import { liveQuery } from 'dexie';
import { untrack } from 'svelte';

export interface LiveQueryState<T> {
	current: T | undefined;
	isLoading: boolean;
	error: unknown;
}

/**
 * Must be called where an effect may be created (a component's setup or an effect root). Only the
 * values `watch` reads restart the query; what `query` itself reads reactively does not.
 */
export function createLiveQuery<T>(query: () => Promise<T> | T, watch?: () => unknown): LiveQueryState<T> {
	const state = $state<LiveQueryState<T>>({ current: undefined, isLoading: true, error: undefined });
	$effect(() => {
		watch?.();
		const subscription = untrack(() =>
			liveQuery(query).subscribe({
				next(value) {
					state.error = undefined;
					if (value === undefined) {
						state.isLoading = true;
						return;
					}
					state.current = value;
					state.isLoading = false;
				},
				error(error) {
					state.error = error;
					state.isLoading = false;
				}
			})
		);
		return () => subscription.unsubscribe();
	});
	return state;
}
