// Marking releases with art: a few archive lookups at a time, each answer handed on as it comes, a failed
// lookup meaning no art.
import { expect, it } from 'vitest';
import { annotateCoverArt } from './cover-art';
import type { ReleaseSummary } from './records';

it('keeps six lookups in flight and hands on each answer as it comes', async () => {
	const ids = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'];
	const releases = ids.map((id) => ({ id, title: id }) as ReleaseSummary);
	const pending = new Map<string, { answer: () => void; fail: () => void }>();
	const lookup = (id: string) =>
		new Promise<unknown>((resolve, reject) =>
			pending.set(id, { answer: () => resolve({}), fail: () => reject(new Error('HTTP 404')) })
		);
	const answers: [string, boolean][] = [];
	const done = annotateCoverArt(releases, (id, hasCoverArt) => answers.push([id, hasCoverArt]), lookup);
	const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

	await settle();
	expect([...pending.keys()]).toEqual(['a', 'b', 'c', 'd', 'e', 'f']);
	pending.get('c')!.fail();
	pending.get('b')!.answer();
	await settle();
	expect(answers).toEqual([
		['c', false],
		['b', true]
	]);
	expect([...pending.keys()]).toEqual(ids);
	for (const id of ['a', 'd', 'e', 'f', 'g', 'h']) pending.get(id)!.answer();
	await done;
	expect(new Map(answers)).toEqual(new Map(ids.map((id) => [id, id !== 'c'])));
	expect(answers).toHaveLength(ids.length);
});
