// JSON records in the web view's local storage: the page's small preferences and state.

/**
 * The stored record under the key, or nothing. An entry that is not JSON (a hand edit, a half-written value
 * from an older build) reads as missing, so no reader stops the page at load; the warning keeps it visible.
 */
export function getJSON<T extends object = Record<string, unknown>>(key: string): T | undefined {
	const text = localStorage.getItem(key);
	if (!text) return undefined;
	try {
		return { ...JSON.parse(text) };
	} catch (error) {
		console.warn('STORAGE | Unreadable entry ignored |', { key, error: (error as Error).message });
		return undefined;
	}
}

/**
 * Stores the record unless the same text is stored already. Some records are saved on a timer and mostly
 * unchanged (the player state every 5 s); a read comes from the web process's own copy, while every write
 * goes to the engine's storage process and its disk.
 */
export function setJSON(key: string, value: unknown): void {
	const text = JSON.stringify(value);
	if (localStorage.getItem(key) !== text) localStorage.setItem(key, text);
}

export function removeKey(key: string): void {
	localStorage.removeItem(key);
}

export function listByPrefix<T extends object = Record<string, unknown>>(prefix: string): T[] {
	const records: T[] = [];
	for (let i = 0; i < localStorage.length; i++) {
		const key = localStorage.key(i);
		if (key === null || !key.startsWith(prefix)) continue;
		const record = getJSON<T>(key);
		if (record) records.push(record);
	}
	return records;
}

export function clearStorage(): void {
	localStorage.clear();
}
