// The copied flag of a copy button.
import { afterEach, expect, it, vi } from 'vitest';
import { createClipboardCopy } from './clipboard.svelte';

afterEach(() => vi.useRealTimers());

it('hands the text to the clipboard and shows copied for 2 s after the first copy', async () => {
	vi.useFakeTimers();
	const writeText = vi.fn(() => Promise.resolve());
	vi.stubGlobal('navigator', { clipboard: { writeText } });
	const clip = createClipboardCopy();
	expect(clip.copied).toBe(false);
	clip.copy('one');
	vi.advanceTimersByTime(1500);
	clip.copy('two');
	expect(writeText.mock.calls).toEqual([['one'], ['two']]);
	expect(clip.copied).toBe(true);
	vi.advanceTimersByTime(500);
	expect(clip.copied).toBe(false);
	vi.unstubAllGlobals();
});
