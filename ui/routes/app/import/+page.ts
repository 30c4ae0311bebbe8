// The address of the library export to import, as the import link gave it.
export function load({ url }: { url: URL }) {
	return { src: url.searchParams.get('src') };
}
