// Marking releases with art: one archive lookup at a time, a failed one meaning no art.
import { expect, it } from 'vitest';
import { annotateCoverArt } from './cover-art';
import type { ReleaseSummary } from './records';

it('asks for one release after another and marks those the archive knows', async () => {
	const releases = ['a', 'b', 'c'].map((id) => ({ id, title: id }) as ReleaseSummary);
	let inFlight = 0;
	let most = 0;
	const lookup = async (id: string) => {
		most = Math.max(most, ++inFlight);
		await new Promise((resolve) => setTimeout(resolve, 5));
		inFlight--;
		if (id === 'b') throw new Error('HTTP 404');
		return {};
	};
	const annotated = await annotateCoverArt(releases, lookup);
	expect(annotated.map((r) => [r.id, r.hasCoverArt])).toEqual([
		['a', true],
		['b', false],
		['c', true]
	]);
	expect(most).toBe(1);
});
