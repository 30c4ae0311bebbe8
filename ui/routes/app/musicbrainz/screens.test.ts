// The two matching screens over stand-in service calls: the search with its results or the pasted address,
// and the release screen with its preselection, its cover marks filled in after the cards, the pairing
// count and table, and Confirm.
import 'fake-indexeddb/auto';
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/svelte';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { goto } from '$app/navigation';
import { album, track } from '$lib/db/test-rows';
import { putAlbum } from '$lib/db/albums';
import { clearAllTables } from '$lib/db/whole';
import { HttpError } from '$lib/platform/http-client';
import { errorList } from '$lib/platform/error-list.svelte';
import * as musicbrainz from '$lib/musicbrainz';
import type { RecordingRow, ReleaseSummary } from '$lib/musicbrainz';
import SearchPage from './[albumId]/+page.svelte';
import { load as loadSearch } from './[albumId]/+page';
import ReleasePage from './[albumId]/release-group/[releaseGroupId]/+page.svelte';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));
vi.mock('$lib/musicbrainz', async (original) => ({
	...(await original<typeof import('$lib/musicbrainz')>()),
	searchReleaseGroups: vi.fn(),
	lookupReleaseGroup: vi.fn(),
	getReleaseGroupWithReleases: vi.fn(),
	getReleaseRecordings: vi.fn(),
	annotateCoverArt: vi.fn(
		async (releases: ReleaseSummary[], onAnswer: (id: string, hasCoverArt: boolean) => void) => {
			for (const release of releases) onAnswer(release.id, release.country === 'GB');
		}
	),
	applyMusicBrainzRelease: vi.fn()
}));

const mb = vi.mocked(musicbrainz);
const groupId = '44cfb0cc-d350-498e-8ddb-bd1aa54a91da';
const target = album('a1', { title: 'Harbour Lights', albumartist: 'Marlow Finch', year: 2001 });

beforeEach(() => {
	vi.spyOn(console, 'warn').mockImplementation(() => {});
});
afterEach(() => {
	cleanup();
	errorList.clear();
	vi.clearAllMocks();
	vi.restoreAllMocks();
});

describe('search screen', () => {
	const renderSearch = () => render(SearchPage, { data: { album: target } } as never);

	it('lists the release groups found by artist and title and opens the picked one', async () => {
		mb.searchReleaseGroups.mockResolvedValue([
			{
				id: groupId,
				title: 'Harbour Lights',
				artistCredit: 'Marlow Finch & The Tide Choir',
				primaryType: 'Album',
				firstReleaseDate: '1999-10-04',
				score: 100,
				'secondary-types': []
			},
			{
				id: 'g2',
				title: 'Harbour Lights (radio edit)',
				artistCredit: 'Marlow Finch',
				primaryType: 'Single',
				firstReleaseDate: '',
				score: 61,
				'secondary-types': []
			}
		]);
		renderSearch();
		expect(mb.searchReleaseGroups).toHaveBeenCalledWith({ artist: 'Marlow Finch', album: 'Harbour Lights' });
		const cards = await screen.findAllByTestId('release-group-item');
		expect(screen.getByText('Pick Release Group')).toBeTruthy();
		expect(cards.map((card) => card.textContent?.replace(/\s+/g, ' ').trim())).toEqual([
			'Harbour Lights Marlow Finch & The Tide Choir — Album (1999) — score: 100',
			'Harbour Lights (radio edit) Marlow Finch — Single — score: 61'
		]);
		await fireEvent.click(cards[0]);
		expect(goto).toHaveBeenCalledWith(`/app/musicbrainz/a1/release-group/${groupId}`);
	});

	it('offers a retry when the search fails for another reason than finding nothing', async () => {
		mb.searchReleaseGroups.mockRejectedValueOnce(new HttpError({ status: 503, headers: {}, data: '' }));
		renderSearch();
		expect(await screen.findByText('Could not search MusicBrainz.')).toBeTruthy();
		expect(screen.getByText('MusicBrainz Search')).toBeTruthy();
		expect(screen.queryByTestId('release-group-url')).toBeNull();
		mb.searchReleaseGroups.mockResolvedValueOnce([]);
		await fireEvent.click(screen.getByText('Retry'));
		expect(mb.searchReleaseGroups).toHaveBeenCalledTimes(2);
	});

	describe('with nothing found', () => {
		beforeEach(() => {
			mb.searchReleaseGroups.mockRejectedValue(
				new musicbrainz.MusicBrainzError('No results found on MusicBrainz.', 'content')
			);
		});

		async function paste(text: string) {
			const input = (await screen.findByTestId('release-group-url')) as HTMLInputElement;
			await fireEvent.input(input, { target: { value: text } });
			return input;
		}
		const status = () => screen.getByTestId('url-status').textContent?.trim();
		const apply = () => screen.getByText('Apply') as HTMLButtonElement;

		it('checks a pasted release-group address and opens it with Apply', async () => {
			mb.lookupReleaseGroup.mockResolvedValue({ id: groupId, title: 'Harbour Lights' });
			renderSearch();
			expect(await screen.findByText('No results found on MusicBrainz.')).toBeTruthy();
			const input = await paste(`https://musicbrainz.org/release-group/${groupId}`);
			expect(status()).toBe('Checking URL...');
			expect(apply().disabled).toBe(true);
			await waitFor(() => expect(status()).toBe('Valid release group'));
			expect(input.className).toContain('input-success');
			expect(mb.lookupReleaseGroup).toHaveBeenCalledWith(groupId, {
				includeArtistCredits: false,
				includeReleases: false,
				includeGenres: false,
				includeTags: false
			});
			await fireEvent.click(apply());
			expect(goto).toHaveBeenCalledWith(`/app/musicbrainz/a1/release-group/${groupId}`);
		});

		it('calls text invalid until it is a whole address, without asking the service', async () => {
			renderSearch();
			const address = `https://musicbrainz.org/release-group/${groupId}`;
			for (const text of [address.slice(0, 10), address.slice(0, 40), address + '/']) {
				const input = await paste(text);
				expect(status()).toBe('Invalid MusicBrainz URL');
				expect(input.className).toContain('input-error');
			}
			await new Promise((resolve) => setTimeout(resolve, 450));
			expect(mb.lookupReleaseGroup).not.toHaveBeenCalled();
		});

		it('reports a well-formed address of no release group as not found', async () => {
			mb.lookupReleaseGroup.mockRejectedValue(new HttpError({ status: 404, headers: {}, data: '' }));
			renderSearch();
			await paste(`https://musicbrainz.org/release-group/${groupId}`);
			await waitFor(() => expect(status()).toBe('Release group not found'));
			expect(apply().disabled).toBe(true);
		});

		it('cancels a pending check when the address changes before it runs', async () => {
			mb.lookupReleaseGroup.mockResolvedValue({ id: groupId, title: 'x' });
			renderSearch();
			await paste(`https://musicbrainz.org/release-group/${groupId}`);
			await paste('');
			await new Promise((resolve) => setTimeout(resolve, 450));
			expect(mb.lookupReleaseGroup).not.toHaveBeenCalled();
			expect(status()).toBe('');
		});

		it.each([
			['succeeds', 'valid', 'not_found'],
			['fails', 'not_found', 'valid']
		] as const)('drops a lookup answer that %s after the address was changed', async (_, stale, latest) => {
			const shown = { valid: 'Valid release group', not_found: 'Release group not found' };
			const answers: { resolve: (value: never) => void; reject: (error: Error) => void }[] = [];
			mb.lookupReleaseGroup.mockImplementation(
				() => new Promise((resolve, reject) => answers.push({ resolve, reject }))
			);
			const answer = (index: number, outcome: keyof typeof shown) =>
				outcome === 'valid'
					? answers[index].resolve({ id: groupId, title: 'x' } as never)
					: answers[index].reject(new HttpError({ status: 404, headers: {}, data: '' }));
			renderSearch();
			await paste(`https://musicbrainz.org/release-group/${groupId}`);
			await waitFor(() => expect(answers).toHaveLength(1));
			await paste(`https://musicbrainz.org/release-group/${groupId.replace('44cfb0cc', '55cfb0cc')}`);
			await waitFor(() => expect(answers).toHaveLength(2));
			answer(1, latest);
			await waitFor(() => expect(status()).toBe(shown[latest]));
			answer(0, stale);
			await new Promise((resolve) => setTimeout(resolve, 0));
			expect(status()).toBe(shown[latest]);
			expect(apply().disabled).toBe(latest !== 'valid');
		});
	});

	it('answers an unknown album with 404', async () => {
		await clearAllTables();
		await putAlbum(album('known'));
		await expect(loadSearch({ params: { albumId: 'gone' } } as never)).rejects.toMatchObject({
			status: 404,
			body: { message: 'Album not found: gone' }
		});
	});
});

describe('release screen', () => {
	const release = (id: string, date: string, country: string, status = 'Official'): ReleaseSummary => ({
		id,
		title: `Harbour Lights ${id}`,
		date,
		country,
		status,
		barcode: '',
		packaging: '',
		media: []
	});
	const row = (
		id: string,
		diskNumber: number,
		position: number,
		title: string,
		length: number | null
	): RecordingRow => ({
		id,
		trackId: `t-${id}`,
		diskNumber,
		position,
		title,
		length
	});
	const tracks = [
		track('l1', 'a1', { title: 'Low Tide', track: { no: 1, of: 3 } }),
		track('l2', 'a1', { title: 'Something Else', track: { no: 7, of: 3 } })
	];
	const renderRelease = () =>
		render(ReleasePage, { data: { album: target, tracks, releaseGroupId: groupId } } as never);

	beforeEach(() => {
		mb.getReleaseGroupWithReleases.mockResolvedValue({
			releaseGroup: {} as never,
			releases: [
				release('r2003', '2003-05-12', 'GB'),
				release('r2000', '2000', 'XW'),
				release('boot', '2001', 'ZZ', 'Bootleg')
			]
		});
		mb.getReleaseRecordings.mockImplementation(async (id) => ({
			release: release(id, '', ''),
			recordings:
				id === 'boot'
					? []
					: [
							row('r2', 1, 2, 'Intro', 65400),
							row('r1', 1, 1, 'Low Tide', 201133),
							row('r3', 1, 3, 'North Wind', null)
						]
		}));
	});

	it('preselects the official release nearest the year and counts the paired tracks', async () => {
		renderRelease();
		const count = await screen.findByTestId('track-match-count');
		expect(count.textContent?.trim()).toBe('1/2 tracks matched');
		expect(mb.getReleaseRecordings).toHaveBeenCalledWith('r2000');
		const cards = screen.getAllByTestId('release-item');
		expect(screen.getAllByTestId('release-country').map((c) => c.textContent?.trim())).toEqual([
			'United Kingdom',
			'Worldwide',
			'ZZ'
		]);
		expect(cards.map((card) => card.getAttribute('aria-pressed'))).toEqual(['false', 'true', 'false']);
		expect(screen.getByText('Worldwide 2000')).toBeTruthy();
	});

	it('shows the releases before the archive answers and marks each cover as its answer comes', async () => {
		let answer!: (id: string, hasCoverArt: boolean) => void;
		mb.annotateCoverArt.mockImplementationOnce((_, onAnswer) => {
			answer = onAnswer;
			return new Promise(() => {});
		});
		renderRelease();
		expect(await screen.findByTestId('track-match-count')).toBeTruthy();
		const pictures = () =>
			screen.getAllByTestId('release-item').map((card) => card.querySelector('svg') !== null);
		expect(pictures()).toEqual([false, false, false]);
		answer('boot', true);
		await waitFor(() => expect(pictures()).toEqual([false, false, true]));
		answer('elsewhere', true);
		answer('r2003', false);
		await new Promise((resolve) => setTimeout(resolve, 0));
		expect(pictures()).toEqual([false, false, true]);
	});

	it('opens the pairing table in disc and position order', async () => {
		renderRelease();
		await fireEvent.click(await screen.findByTestId('track-match-count'));
		const rows = [...screen.getByTestId('track-match-table').querySelectorAll('tbody tr')];
		expect(rows.map((r) => [...r.querySelectorAll('td')].map((td) => td.textContent?.trim()))).toEqual([
			['1', 'Low Tide', 'Low Tide', '3:21'],
			['2', 'Intro', '—', '1:05'],
			['3', 'North Wind', '—', '']
		]);
		expect(rows.map((r) => r.className.includes('opacity-50'))).toEqual([false, true, true]);
	});

	it('keeps Confirm disabled while no track pairs', async () => {
		renderRelease();
		await screen.findByTestId('track-match-count');
		await fireEvent.click(screen.getAllByTestId('release-item')[2]);
		await waitFor(() =>
			expect(screen.getByTestId('track-match-count').textContent?.trim()).toBe('0/2 tracks matched')
		);
		expect((screen.getByText('Confirm') as HTMLButtonElement).disabled).toBe(true);
	});

	it('writes the match with Confirm and returns to the album', async () => {
		mb.applyMusicBrainzRelease.mockResolvedValue({ albumId: 'a1', matchedAt: '', tracksUpdated: 1 });
		renderRelease();
		await screen.findByTestId('track-match-count');
		await fireEvent.click(screen.getByText('Confirm'));
		expect(mb.applyMusicBrainzRelease).toHaveBeenCalledWith({
			albumId: 'a1',
			releaseGroupId: groupId,
			releaseId: 'r2000'
		});
		await waitFor(() => expect(goto).toHaveBeenCalledWith('/app/album/a1'));
	});

	it('ends a failed Confirm with a notice and the button back', async () => {
		let fail!: (error: Error) => void;
		mb.applyMusicBrainzRelease.mockImplementationOnce(() => new Promise((_, reject) => (fail = reject)));
		renderRelease();
		await screen.findByTestId('track-match-count');
		await fireEvent.click(screen.getByText('Confirm'));
		expect((screen.getByText('Applying...') as HTMLButtonElement).disabled).toBe(true);
		fail(new Error('HTTP 500'));
		expect(await screen.findByText('Could not apply the match.')).toBeTruthy();
		expect((screen.getByText('Confirm') as HTMLButtonElement).disabled).toBe(false);
		expect(errorList.list.map((notice) => notice.message)).toEqual(['Could not apply the match.']);
		expect(goto).not.toHaveBeenCalled();
	});

	it('shows a failed release load with the spinner kept and Retry loading again', async () => {
		mb.getReleaseGroupWithReleases.mockRejectedValueOnce(new Error('HTTP 503'));
		renderRelease();
		expect(await screen.findByText('Could not load releases.')).toBeTruthy();
		expect(screen.getByText('Loading...')).toBeTruthy();
		await fireEvent.click(screen.getByText('Retry'));
		expect(await screen.findByTestId('track-match-count')).toBeTruthy();
	});
});
