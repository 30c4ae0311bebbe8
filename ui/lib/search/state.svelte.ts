// The search box's shared state: what it holds, whether it has the focus, and whether the index is ready to ask.

export const SearchState: { isFocused: boolean; query: string; ready: boolean } = $state({
	isFocused: false,
	query: '',
	ready: false
});
