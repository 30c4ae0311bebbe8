// The names shown for the release countries most often met; other codes are shown as they are.
const names: Record<string, string> = {
	US: 'United States',
	GB: 'United Kingdom',
	DE: 'Germany',
	JP: 'Japan',
	FR: 'France',
	XE: 'Europe',
	XW: 'Worldwide',
	CA: 'Canada',
	AU: 'Australia',
	NL: 'Netherlands',
	SE: 'Sweden',
	IT: 'Italy',
	ES: 'Spain',
	BR: 'Brazil',
	KR: 'South Korea'
};

/** The country's name, its code when it has none here, and `unknown` when the release names no country. */
export function countryName(code: string | undefined, unknown: string): string {
	if (!code) return unknown;
	return names[code] ?? code;
}
