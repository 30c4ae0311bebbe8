// An album's year from its year tag, or else its date text.
import { parseISO } from 'date-fns';

// Read once when the page starts, as the browse screens' year ranges are.
const currentYear = new Date().getFullYear();

export function deriveYear({ year, date }: { year?: unknown; date?: unknown }): number {
	const value =
		year !== 0 && year !== '' && !Number.isNaN(year) && year !== undefined && year !== null ? year : date;
	if (Number.isInteger(value)) {
		const whole = value as number;
		if (whole < 600 || whole > currentYear)
			throw new RangeError(`Year out of valid range (600-${currentYear}): ${whole}`);
		return whole;
	}
	if (typeof value !== 'string') throw new TypeError(`Expected a year or ISO date, received ${typeof value}`);
	const parsed = parseISO(value);
	if (Number.isNaN(parsed.getTime())) throw new RangeError(`Invalid ISO date: ${value}`);
	const parsedYear = parsed.getFullYear();
	if (parsedYear > currentYear) throw new RangeError(`Future year not allowed: ${parsedYear}`);
	return parsedYear;
}
