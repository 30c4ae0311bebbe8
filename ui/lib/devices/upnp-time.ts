// The "h:mm:ss" texts of UPnP positions and durations, read and written without any time zone.

export function formatUpnpTime(seconds: number): string {
	const s = Math.max(0, Math.floor(seconds));
	const two = (n: number) => String(n).padStart(2, '0');
	return `${two(Math.floor(s / 3600))}:${two(Math.floor((s % 3600) / 60))}:${two(s % 60)}`;
}

const upnpTimePattern = /^(\d{1,2}):(\d{1,2}):(\d{1,2}) *$/;

/** 0 for an empty text, not-a-number for anything that is not a time of day. */
export function parseUpnpTime(text?: string | null): number {
	if (!text) return 0;
	const match = upnpTimePattern.exec(text);
	if (!match) return Number.NaN;
	const [hours, minutes, seconds] = match.slice(1).map(Number);
	if (hours >= 24 || minutes >= 60 || seconds >= 60) return Number.NaN;
	return hours * 3600 + minutes * 60 + seconds;
}
