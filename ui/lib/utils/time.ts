// Clock and duration texts shown beside tracks and albums, and the freshness test of cached data.
import { differenceInMinutes } from 'date-fns';

const pad2 = (n: number) => String(n).padStart(2, '0');

export function formatHms(seconds: number): string {
	const t = Math.max(0, Math.floor(seconds));
	return [Math.floor(t / 3600), Math.floor((t % 3600) / 60), t % 60].map(pad2).join(':');
}

export function parseHms(text?: string | null): number {
	if (!text) return 0;
	return text
		.split(':')
		.reverse()
		.reduce((sum, part, i) => sum + (part === '' ? 0 : Number(part)) * 60 ** i, 0);
}

export function formatMinutes(seconds: number): string {
	const m = Math.round(seconds / 60);
	return m < 60 ? `${m} min` : `${Math.floor(m / 60)} hr ${m % 60} min`;
}

/** True when the date is missing or at least the given number of whole minutes old. */
export function isStale(date?: string | Date | null, minutes = 5): boolean {
	if (!date) return true;
	return differenceInMinutes(new Date(), new Date(date)) >= minutes;
}
