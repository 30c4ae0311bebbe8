import 'fake-indexeddb/auto';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { getLyrics, saveLyrics, saveLyricsList } from './lyrics';
import { clearAllTables } from './whole';

beforeEach(() => clearAllTables());

describe('lyrics store', () => {
	it('replaces the text, language and update time of stored lyrics and keeps their first creation time', async () => {
		vi.useFakeTimers({ toFake: ['Date'], now: new Date('2026-01-01T10:00:00Z') });
		await saveLyrics({ trackId: 't1', content: 'first' });
		vi.setSystemTime(new Date('2026-01-02T10:00:00Z'));
		await saveLyrics({ trackId: 't1', content: 'second', language: 'it' });
		vi.useRealTimers();
		expect(await getLyrics('t1')).toEqual({
			trackId: 't1',
			content: 'second',
			language: 'it',
			createdAt: '2026-01-01T10:00:00.000Z',
			updatedAt: '2026-01-02T10:00:00.000Z'
		});
	});

	it('stores English when no language is given, for every entry of a list', async () => {
		await saveLyricsList([
			{ trackId: 't1', content: 'a' },
			{ trackId: 't2', content: 'b', language: 'de' }
		]);
		expect((await getLyrics('t1'))?.language).toBe('en');
		expect((await getLyrics('t2'))?.content).toBe('b');
		expect(await getLyrics('t3')).toBeUndefined();
	});
});
