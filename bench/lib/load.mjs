// The machine's load averages over 1, 5 and 15 minutes, as a benchmark prints them beside its figures.
import { loadavg } from 'node:os';

export const loadAverages = () =>
	loadavg()
		.map((load) => load.toFixed(2))
		.join(' ');
