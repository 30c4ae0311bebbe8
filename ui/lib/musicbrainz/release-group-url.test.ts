// Which pasted texts are the address of a release group's page on the web site.
import { expect, it } from 'vitest';
import { releaseGroupIdFromUrl } from './release-group-url';

const id = '44cfb0cc-d350-498e-8ddb-bd1aa54a91da';
const site = 'https://musicbrainz.org';

it.each([
	[`https://musicbrainz.org/release-group/${id}`, id],
	[`  https://musicbrainz.org/release-group/${id.toUpperCase()} `, id.toUpperCase()],
	[`http://musicbrainz.org/release-group/${id}`, id],
	[`https://musicbrainz.org/release-group/${id}/`, undefined],
	[`https://musicbrainz.org/release/${id}`, undefined],
	[`https://musicbrainz.org/release-group/${id}?tab=releases`, undefined],
	[`https://musicbrainz.org/release-group/${id}#top`, undefined],
	[`https://beta.musicbrainz.org/release-group/${id}`, undefined],
	[`https://musicbrainz.org.example.com/release-group/${id}`, undefined],
	[`https://musicbrainz.org/release-group/${id.slice(0, -1)}`, undefined],
	['https://musicbrainz.org/release-group/not-an-id', undefined],
	['musicbrainz.org/release-group/' + id, undefined],
	['just some words', undefined],
	['https://musicbrai', undefined]
])('%s gives %s', (text, expected) => {
	expect(releaseGroupIdFromUrl(text, site)).toBe(expected);
});
