// JSON values in local storage by file-like names: "queue.json" lives under the key "queue". Lists are
// stored whole, which the object-record helpers of the platform storage do not keep.

/** The play queue: the page's entries and the adapter's copy of what it handed the renderer share one key. */
export const QUEUE_NAME = 'queue.json';

function keyOf(name: string): string {
	return name.replaceAll('.json', '');
}

/** The stored value, or an empty list when the key is missing or does not hold JSON. */
export function readJson(name: string): unknown {
	const text = localStorage.getItem(keyOf(name));
	if (!text) return [];
	try {
		return JSON.parse(text);
	} catch (error) {
		console.warn('STORAGE | Unreadable entry ignored |', {
			key: keyOf(name),
			error: (error as Error).message
		});
		return [];
	}
}

export function writeJson(name: string, value: unknown): void {
	localStorage.setItem(keyOf(name), JSON.stringify(value));
}
