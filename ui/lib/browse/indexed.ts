// Records numbered by their place in a whole list, which the screens key their rows by.

export type Indexed<T> = T & { index: number };

export function numberFrom<T>(offset: number, records: T[]): Indexed<T>[] {
	return records.map((record, i) => ({ ...record, index: offset + i }));
}
