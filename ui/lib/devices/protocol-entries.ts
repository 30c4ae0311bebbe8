// What a renderer says it can play: its protocol list, one protocolInfo text per "," read into its fields.

export interface ProtocolEntry {
	protocol: string;
	network?: string;
	contentFormat?: string;
	additionalInfo?: string;
}

const fields = ['protocol', 'network', 'contentFormat', 'additionalInfo'] as const;

/** The first four ":"-separated fields of every entry; further fields are dropped, missing ones absent. */
export function parseProtocolList(text: string): ProtocolEntry[] {
	if (text === '') return [];
	return text.split(',').map(
		(entry) =>
			Object.fromEntries(
				entry
					.split(':')
					.slice(0, fields.length)
					.map((value, index) => [fields[index], value])
			) as unknown as ProtocolEntry
	);
}
